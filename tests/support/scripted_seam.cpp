/*
 * Answers message boxes, font and connection dialogs from queues the test fills, and records what
 * was asked. Each hook takes the one mutex, so worker threads and the test can share the queues
 * and records. Code supplied by others, such as dialog scripts and held deliveries, runs after the
 * mutex is released, because it may call back into the seam.
 */
#include "tests/support/scripted_seam.h"

#include "framework/dialog.h"
#include "framework/message_box.h"

ScriptedSeam::ScriptedSeam()
{
    SetUiSeam(this);
}

ScriptedSeam::~ScriptedSeam()
{
    // No worker may be left waiting for an answer that never comes.
    ReleaseWorkerAnswers();
    // A seam installed after this one stays in place; only its own registration is cleared.
    if (&GetUiSeam() == this)
        SetUiSeam(nullptr);
}

std::vector<MessageBoxCall> ScriptedSeam::MessageBoxesSnapshot() const
{
    std::lock_guard lock(mutex);
    return messageBoxes;
}

std::optional<int> ScriptedSeam::AnswerMessageBox(const MessageBoxCall& call)
{
    std::lock_guard lock(mutex);
    messageBoxes.push_back(call);
    // With one queued answer and two boxes, the first takes the answer and the second gets its
    // first button, raising unscriptedBoxes to 1.
    if (!messageBoxAnswers.empty()) {
        int answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return answer;
    }
    ++unscriptedBoxes;
    return FirstButton(call.type);
}

std::optional<bool> ScriptedSeam::AnswerFontDialog(LOGFONTA& inOut)
{
    std::lock_guard lock(mutex);
    fontDialogs.push_back(inOut);
    if (fontAnswers.empty())
        return false;
    std::optional<LOGFONTA> answer = fontAnswers.front();
    fontAnswers.pop_front();
    // A queued nullopt is used up like a font, and inOut keeps its initial value.
    if (!answer)
        return false;
    inOut = *answer;
    return true;
}

std::optional<std::string> ScriptedSeam::AnswerConnectionDialog()
{
    std::lock_guard lock(mutex);
    ++connectionDialogs;
    if (connectionAnswers.empty())
        return std::string();
    std::string answer = connectionAnswers.front();
    connectionAnswers.pop_front();
    return answer;
}

void ScriptedSeam::DialogShown(CDialog& dialog)
{
    // The script is moved out under the lock and run without it: a script that opens another box
    // or dialog re-enters this object, and std::mutex is not recursive.
    std::function<void(CDialog&)> script;
    {
        std::lock_guard lock(mutex);
        dialogsShown.push_back(dialog.GetTemplateId());
        auto found = dialogScripts.find(dialog.GetTemplateId());
        if (found != dialogScripts.end() && !found->second.empty()) {
            script = std::move(found->second.front());
            found->second.pop_front();
        }
    }
    if (script)
        script(dialog);
}

void ScriptedSeam::DialogEnded(CDialog& dialog, INT_PTR result)
{
    std::lock_guard lock(mutex);
    dialogResults.emplace_back(dialog.GetTemplateId(), result);
}

bool ScriptedSeam::HoldWorkerAnswer(std::function<void()>& deliver)
{
    std::lock_guard lock(mutex);
    // On false, deliver is left untouched, so the caller still owns a usable function.
    if (!holdWorkerAnswers)
        return false;
    m_heldAnswers.push_back(std::move(deliver));
    return true;
}

std::size_t ScriptedSeam::HeldWorkerAnswers() const
{
    std::lock_guard lock(mutex);
    return m_heldAnswers.size();
}

void ScriptedSeam::ReleaseWorkerAnswers()
{
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex);
        // Clearing the flag and taking the list under one lock leaves no gap in which a late
        // answer could be held and then missed.
        holdWorkerAnswers = false;
        held.swap(m_heldAnswers);
    }
    for (auto& deliver : held)
        deliver();
}
