/*
 * Keeps a tree view in step with an item store that other threads may change, and passes the
 * user's acts in the view on as control events. The store's journal starts a single-shot timer
 * through a queued call; the timer's Sync lets the model take over a limited batch of changes,
 * then applies expansions, selection and column width, in that order. The store is read under its
 * lock, and the view is updated after the lock is released. The counter m_quiet marks changes made
 * by the program itself, so that they raise no selection event and the width is measured once at
 * their end.
 */
#include "framework/tree_view_binding.h"

#include <QFontMetrics>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <mutex>

#include "framework/text_qt.h"
#include "framework/tree_model.h"
#include "framework/tree_store.h"
#include "framework/tree_view_widget.h"

TreeViewBinding::TreeViewBinding(TreeStore& store, TreeViewEvents& events, CImageList* images,
                                 framework::TreeViewWidget* view)
    : m_store(store), m_events(events), m_view(view)
{
    m_model = new TreeModel(store, view);
    m_model->SetImageList(images);
    // The journal runs before the model first reads the store, so a change made meanwhile by
    // another thread is recorded. The view gets its model before selection and expansions are
    // applied, since both need its rows.
    StartJournal();
    m_model->Reset();
    view->SetModel(m_model);
    ConnectUserEvents();
    ConnectLayoutEvents();
    ApplySelection();
    ApplyAllExpansions();
    UpdateExtent();
}

// The store's journal on, and the timer that takes it over a few times a second once it fills.
void TreeViewBinding::StartJournal()
{
    m_timer = new QTimer(m_view);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kSyncDelayMs);
    QObject::connect(m_timer, &QTimer::timeout, m_view, [this] { Sync(m_changesPerSync); });
    {
        const auto lock = m_store.Lock();
        QPointer<QTimer> timer = m_timer;
        m_store.StartJournal([timer] {
            // Any thread, under the store's lock: only a queued call, nothing of the program.
            if (timer)
                QMetaObject::invokeMethod(timer, [timer] {
                    // Runs later on the timer's thread, so the pointer is tested again. A running
                    // timer is left alone: start() would begin its delay anew, and a steady stream
                    // of changes could put the sync off without end.
                    if (timer && !timer->isActive())
                        timer->start();
                }, Qt::QueuedConnection);
        });
    }
    m_model->onRowsMade = [this] {
        // start(0) also sets the timer's interval to 0; the end of the next Sync sets a regular
        // one again.
        if (!m_timer->isActive())
            m_timer->start(0);
    };
}

// What the user does in the view becomes the control's notifications.
void TreeViewBinding::ConnectUserEvents()
{
    framework::TreeViewWidget* view = m_view;
    view->onCurrentChanged = [this](HTREEITEM current) {
        // A nonzero m_quiet means that the binding moved the current item itself, which must not
        // come back to the control as the user's selection.
        if (m_quiet == 0)
            m_events.OnViewSelection(current, m_view->LastInputWasKeyboard() ? TVC_BYKEYBOARD : TVC_BYMOUSE);
    };
    view->onToggle = [this](HTREEITEM h) { m_events.UserExpand(h, TVE_TOGGLE); };
    view->onKeyExpand = [this](HTREEITEM h, bool expand) {
        m_events.UserExpand(h, expand ? TVE_EXPAND : TVE_COLLAPSE);
    };
    view->onExpandAll = [this](HTREEITEM h) { m_events.UserExpandAll(h); };
    view->onDoubleClick = [this](HTREEITEM h) {
        // The notification goes out even for a double-click beside the items, and before the item
        // is toggled.
        m_events.NotifySimple(NM_DBLCLK);
        if (h)
            m_events.UserExpand(h, TVE_TOGGLE);
    };
    view->onRightClick = [this](HTREEITEM) { m_events.NotifySimple(NM_RCLICK); };
    view->onClick = [this](HTREEITEM) { m_events.NotifySimple(NM_CLICK); };
    view->onKeyDown = [this](int) { m_events.NotifySimple(TVN_KEYDOWN); };
    view->onFocus = [this](bool in) { m_events.NotifySimple(in ? NM_SETFOCUS : NM_KILLFOCUS); };
}

// What changes the widest shown label: the font, scrolling, expanding and collapsing.
void TreeViewBinding::ConnectLayoutEvents()
{
    framework::TreeViewWidget* view = m_view;
    view->onFontChange = [this] {
        // These advances belong to the old font. The emptied tables are filled again when
        // EstimateWidth next runs.
        m_advances.clear();
        m_byteAdvances.clear();
        m_model->ForgetTextWidths();
        UpdateExtent();
    };
    // Rows scrolled onto the screen are measured exactly.
    QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, view, [this] {
        m_model->MarkExtentDirty();
        // During the binding's own changes the dirty mark is enough; the operation under way calls
        // UpdateExtent when it is done.
        if (m_quiet == 0)
            UpdateExtent();
    });
}

void TreeViewBinding::ShowExpanded(HTREEITEM h, bool expanded)
{
    // False means that the view did not change, so the measured width still holds.
    if (!m_view->SetExpanded(h, expanded))
        return;
    m_model->MarkExtentDirty();
    if (m_quiet == 0)   // the control's own changes update once, at their end
        UpdateExtent();
}

void TreeViewBinding::UpdateExtent()
{
    // While many expansions are under way the dirty mark stays set, and EndManyExpansions does the
    // measuring.
    if (m_manyExpansions > 0 || !m_model->ExtentDirty())
        return;
    QFontMetrics metrics = m_view->fontMetrics();
    int indent = m_view->Indentation();
    // The first function measures a label exactly, the second estimates it cheaply; the rows on
    // screen are passed along because those are the ones measured exactly.
    int widest = m_model->WidestShown(
        [&metrics](const std::string& text) { return metrics.horizontalAdvance(framework::ToQString(text)); },
        [this, &metrics](const std::string& text) { return EstimateWidth(metrics, text); },
        RowsOnScreen(), indent);
    // Room for the buttons of the top level, the icon and the delegate's margins.
    int extent = widest + (m_view->RootDecorated() ? indent : 0) + m_view->LabelExtent(0);
    m_view->SetContentExtent(extent);
}

int TreeViewBinding::EstimateWidth(const QFontMetrics& metrics, const std::string& text)
{
    // One entry for each possible UTF-16 unit, so c.unicode() is always a valid index; entries are
    // filled as characters turn up.
    if (m_advances.empty())
        m_advances.assign(0x10000, -1);
    // Most labels are ASCII, one character per byte: added up without converting them.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (m_byteAdvances.empty()) {
            m_byteAdvances.assign(0x80, -1);
            for (int b = 0; b < 0x80; ++b) {
                const QString q = framework::ToQString(std::string(1, static_cast<char>(b)));
                // A byte that does not convert to exactly one UTF-16 unit keeps its -1. Advances
                // are capped at 32767 to fit the 16-bit entry.
                if (q.size() == 1)
                    m_byteAdvances[static_cast<std::size_t>(b)] =
                        static_cast<int16_t>(std::min(metrics.horizontalAdvance(q[0]), 0x7FFF));
            }
        }
        int width = 0;
        bool whole = true;
        for (char c : text) {
            const int16_t advance = m_byteAdvances[static_cast<unsigned char>(c)];
            whole = whole && advance >= 0;
            width += advance;
        }
        // A single -1 among the bytes makes the sum useless, so such a text is measured again
        // below from its converted form.
        if (whole)
            return width;
    }
    const QString q = framework::ToQString(text);
    int width = 0;
    for (qsizetype i = 0; i < q.size(); ++i) {
        const QChar c = q[i];
        // Two surrogates form one character and are measured together, uncached, since the table
        // holds single units; the extra ++i skips the second half. A lone surrogate falls through
        // to the table.
        if (c.isHighSurrogate() && i + 1 < q.size() && q[i + 1].isLowSurrogate()) {
            width += metrics.horizontalAdvance(q.mid(i, 2));
            ++i;
            continue;
        }
        int16_t& advance = m_advances[c.unicode()];
        if (advance < 0)
            advance = static_cast<int16_t>(std::min(metrics.horizontalAdvance(c), 0x7FFF));
        width += advance;
    }
    return width;
}

std::vector<HTREEITEM> TreeViewBinding::RowsOnScreen() const
{
    return m_view->RowsOnScreen();
}

TreeViewBinding::~TreeViewBinding()
{
    TreeStore& store = m_store;
    {
        // Stopped first and under the lock, so that no thread's change calls into the timer while
        // the rest is taken down.
        const auto lock = store.Lock();
        store.StopJournal();
    }
    if (m_view) {
        m_view->onToggle = nullptr;
        m_view->onKeyExpand = nullptr;
        m_view->onExpandAll = nullptr;
        m_view->onDoubleClick = nullptr;
        m_view->onRightClick = nullptr;
        m_view->onClick = nullptr;
        m_view->onKeyDown = nullptr;
        m_view->onFocus = nullptr;
        // Cleared before SetModel(nullptr), so that a change of the current item while the view
        // lets go of the model is not reported as a selection. The model is deleted only after the
        // view has let go of it.
        m_view->onCurrentChanged = nullptr;
        m_view->onFontChange = nullptr;
        m_view->SetModel(nullptr);
    }
    m_model->onRowsMade = nullptr;
    delete m_timer;
    delete m_model;
}

void TreeViewBinding::Sync(std::size_t maxChanges)
{
    // A call made while a sync is running returns at once, without syncing anything.
    if (m_syncing)
        return;
    m_syncing = true;
    ++m_quiet;
    const double cpu = ThreadCpuMs();
    std::vector<HTREEITEM> expansions = m_model->TakePendingExpansions();
    const bool more = m_model->Sync(expansions, maxChanges);
    // Expansions come before the selection because they can make the rows that the selected item
    // needs to be found.
    ApplyExpansions(expansions);
    ApplySelection();
    UpdateExtent();
    const int spent = static_cast<int>(ThreadCpuMs() - cpu);
    // Waiting four times the CPU time spent keeps syncs near a fifth of the thread: 20 ms gives
    // 80, raised to 150; 60 ms gives 240; 200 ms gives 800, cut to 500.
    m_timer->setInterval(std::clamp(4 * spent, kSyncDelayMs, kMaxSyncDelayMs));
    // Only a sync that left changes behind adjusts the batch. From 10000 changes, 30 ms spent
    // leads to 7500 and 10 ms to 12500; between 12 and 25 ms the size stays.
    if (more) {
        // As many changes as fit a short sync on this machine, with this many rows shown.
        if (spent > kSyncBudgetMs && m_changesPerSync > kFewestChanges)
            m_changesPerSync = std::max(kFewestChanges, m_changesPerSync * 3 / 4);
        else if (spent < kSyncBudgetMs / 2 && m_changesPerSync < kMostChanges)
            m_changesPerSync = std::min(kMostChanges, m_changesPerSync * 5 / 4);
        m_timer->start(kCatchUpDelayMs);
    }
    --m_quiet;
    m_syncing = false;
}

void TreeViewBinding::ApplyExpansions(const std::vector<HTREEITEM>& items)
{
    TreeStore& store = m_store;
    std::vector<signed char> states(items.size());   // expanded (1) or not (0); gone is -1
    {
        // One short lock copies all the states, so threads filling the store do not wait for the
        // view work below. For an expanded, a deleted and a collapsed item the copy reads 1, -1,
        // 0.
        const auto lock = store.Lock();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TreeStore::Item* item = store.GetLive(items[i]);
            states[i] = item ? ((item->state & TVIS_EXPANDED) ? 1 : 0) : -1;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (states[i] < 0)
            continue;
        const HTREEITEM h = items[i];
        const bool expanded = states[i] == 1;
        if (!expanded && !m_model->HasRows(h))
            continue;   // without rows of its children the view cannot show it expanded
        if (expanded)
            m_model->MakeRows(h);
        if (m_model->IndexOf(h).isValid())   // the rows on the way to it made
            ShowExpanded(h, expanded);
    }
}

void TreeViewBinding::ApplyAllExpansions()
{
    std::vector<HTREEITEM> all;
    TreeStore& store = m_store;
    {
        const auto lock = store.Lock();
        // Slot 0, the slot number of a null handle, is passed over. Each handle is built with its
        // slot's current generation, so it names the item living there now.
        for (uint32_t s = 1; s < store.SlotCount(); ++s)
            if (store.ItemAt(s).used && (store.ItemAt(s).state & TVIS_EXPANDED))
                all.push_back(HTREEITEM{s, store.ItemAt(s).generation});
    }
    ++m_quiet;
    ApplyExpansions(all);
    --m_quiet;
}

void TreeViewBinding::ApplySelection()
{
    TreeStore& store = m_store;
    HTREEITEM selected;
    bool behind;
    {
        const auto lock = store.Lock();
        selected = store.Selected();
        // Read under the same lock as the selection, so the two belong to the same moment of the
        // store.
        behind = !store.JournalEmpty();
    }
    ++m_quiet;
    if (selected && m_model->IndexOf(selected).isValid()) {
        m_view->SetCurrentItem(selected);
    } else if (selected && behind) {
        // Its row comes with the rest of the journal: the view keeps what it shows.
    } else if (m_view->CurrentItem()) {
        // Reached when the store has no selection, or when the journal is empty and the selected
        // item still has no row.
        m_view->SetCurrentItem(HTREEITEM{});
    }
    --m_quiet;
}

void TreeViewBinding::SetExpanded(HTREEITEM h, bool expanded)
{
    ++m_quiet;
    // The children's rows must exist before the view can show the item expanded; collapsing needs
    // none.
    if (expanded)
        m_model->MakeRows(h);
    if (m_model->IndexOf(h).isValid())
        ShowExpanded(h, expanded);
    --m_quiet;
    UpdateExtent();
}

void TreeViewBinding::BeginManyExpansions()
{
    // Calls may nest: only the outermost pair reaches the view.
    if (m_manyExpansions++ == 0)
        m_view->BeginManyExpansions();
}

void TreeViewBinding::EndManyExpansions()
{
    // Each call must match an earlier BeginManyExpansions. The count has to be back at 0 before
    // UpdateExtent below, which otherwise returns without measuring.
    if (--m_manyExpansions > 0)
        return;
    m_view->EndManyExpansions();
    m_model->MarkExtentDirty();
    UpdateExtent();
}

// Counts only the time this thread spent computing, not the time it waited, so a busy machine does
// not make a sync look costly. Only the difference of two calls on one thread is meaningful; 1 s
// and 500000000 ns give 1500.
double TreeViewBinding::ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
