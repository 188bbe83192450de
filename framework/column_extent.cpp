// The tree model's column extent: the widest label among the rows the view shows, measured
// on screen and estimated elsewhere, each once, and only grown when rows were only added.
#include "framework/tree_model.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

void TreeModel::ForgetTextWidths()
{
    m_records.ForEach([](std::size_t, Record& r) {
        r.textWidth = Record::kUnmeasured;
        r.Set(Record::kTextExact, false);
    });
    m_extentDirty = true;
}

int TreeModel::DepthOf(const Record& r) const
{
    int depth = 0;
    for (uint32_t p = r.parent; p != TreeStore::kRootSlot;) {
        const Record* ancestor = m_records.Find(p);
        if (!ancestor || ancestor->generation == 0)
            break;
        ++depth;
        p = ancestor->parent;
    }
    return depth;
}

void TreeModel::NoteExtentGrown(HTREEITEM h)
{
    if (m_extentDirty)
        return;
    // Past a few rows a whole pass costs the same.
    if (m_extentGrown.size() > 64 && m_extentGrown.size() * 4 > m_recordCount) {
        m_extentDirty = true;
        std::vector<HTREEITEM>().swap(m_extentGrown);
        return;
    }
    m_extentGrown.push_back(h);
}

int TreeModel::WidestShown(const std::function<int(const std::string&)>& measure,
                           const std::function<int(const std::string&)>& estimate,
                           const std::vector<HTREEITEM>& onScreen, int indent)
{
    const bool whole = m_extentDirty;
    m_extentDirty = false;
    m_indent = indent;
    std::vector<HTREEITEM> grown;
    grown.swap(m_extentGrown);
    // Only the labels without a width of the kind they need are read from the store (rows
    // named by slot: each is mirrored). The few on screen are copied under its lock and
    // measured after it (shaping is slow); the others are estimated in place, which costs
    // less than copying them.
    auto widthsOf = [this](const std::vector<uint32_t>& pick, const std::function<int(const std::string&)>& width,
                           bool inPlace) {
        if (inPlace) {
            const auto lock = m_store.Lock();
            for (uint32_t slot : pick) {
                const std::string text = m_store.Get(HandleAt(slot)) ? m_store.TextOf(slot) : std::string();
                m_records.Find(slot)->SetTextWidth(text.empty() ? 0 : width(text));
            }
            return;
        }
        std::vector<std::string> texts(pick.size());
        {
            const auto lock = m_store.Lock();
            for (std::size_t i = 0; i < pick.size(); ++i)
                if (m_store.Get(HandleAt(pick[i])))
                    texts[i] = m_store.TextOf(pick[i]);
        }
        for (std::size_t i = 0; i < pick.size(); ++i)
            m_records.Find(pick[i])->SetTextWidth(texts[i].empty() ? 0 : width(texts[i]));
    };
    std::vector<uint32_t> exact;
    for (HTREEITEM h : onScreen)
        if (Record* r = Find(h); r && !r->Has(Record::kTextExact)) {
            r->Set(Record::kTextExact, true);
            exact.push_back(h.slot);
        }
    widthsOf(exact, measure, false);

    std::vector<std::pair<uint32_t, int>> shown;   // slot, depth
    std::vector<uint32_t> estimated;
    if (!whole) {
        // The grown rows and those on screen, where their ancestors are all expanded.
        // Rows share parents: each parent's answer is looked up once.
        grown.insert(grown.end(), onScreen.begin(), onScreen.end());
        // By parent's slot: how deep its rows are, or -1 where a collapsed ancestor hides them.
        std::unordered_map<uint32_t, int> depthBelow;
        for (HTREEITEM h : grown) {
            Record* r = Find(h);
            if (!r)
                continue;
            auto [known, fresh] = depthBelow.try_emplace(r->parent, 0);
            if (fresh) {
                int depth = 0;
                bool visible = true;
                for (uint32_t p = r->parent; visible && p != TreeStore::kRootSlot; ++depth) {
                    const Record* ancestor = m_records.Find(p);
                    visible = ancestor && ancestor->generation != 0 && ancestor->Has(Record::kShownExpanded);
                    p = visible ? ancestor->parent : TreeStore::kRootSlot;
                }
                known->second = visible ? depth : -1;
            }
            const int depth = known->second;
            if (depth < 0)
                continue;
            shown.emplace_back(h.slot, depth);
            if (r->TextWidth() < 0)
                estimated.push_back(h.slot);
        }
        widthsOf(estimated, estimate, true);
        for (const auto& [slot, depth] : shown)
            m_widest = std::max(m_widest, depth * indent + m_records.Find(slot)->TextWidth());
        return m_widest;
    }
    // Every shown row, a run at a time: a run's labels are estimated under one hold of the
    // store's lock, and the widths added up as the rows go by, with no list of them all.
    constexpr std::size_t kRun = 4096;
    int widest = 0;
    std::vector<std::pair<uint32_t, int>> run;   // slot, depth: rows without a width yet
    auto flush = [&] {
        estimated.clear();
        for (const auto& [slot, depth] : run)
            estimated.push_back(slot);
        widthsOf(estimated, estimate, true);
        for (const auto& [slot, depth] : run)
            widest = std::max(widest, depth * indent + m_records.Find(slot)->TextWidth());
        run.clear();
    };
    ForEachShown([&](uint32_t slot, int depth) {
        const Record* r = m_records.Find(slot);
        if (r->TextWidth() >= 0) {
            widest = std::max(widest, depth * indent + r->TextWidth());
            return;
        }
        run.emplace_back(slot, depth);
        if (run.size() == kRun)
            flush();
    });
    flush();
    m_widest = widest;
    return widest;
}
