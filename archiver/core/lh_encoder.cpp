/*
 * Joins the match finder and the block writer into one streaming encoder, whose output gathers in
 * m_out until the caller takes it.
 */
#include "archiver/core/lh_encoder.h"

#include "archiver/core/block_writer.h"
#include "archiver/core/match_finder.h"

namespace lha {

// The match finder parses the member into tokens, the block writer codes them.
struct LhEncoder::Impl {
    // Must stay declared before finder, whose constructor receives its address.
    BlockWriter writer;
    MatchFinder finder;

    Impl(Method m, MatchTuning t, std::vector<uint8_t>* o)
        : writer(ParamsOf(m), t.blockTokens, t.splitUnit, o), finder(ParamsOf(m), t, &writer)
    {
    }

    void Reset()
    {
        finder.Reset();
        writer.Reset();
    }

    void Finish()
    {
        // The finder goes first: its Finish still emits the last tokens into the writer.
        finder.Finish();
        writer.Finish();
    }
};

LhEncoder::LhEncoder(Method method, MatchTuning tuning) : m_impl(std::make_unique<Impl>(method, tuning, &m_out)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
LhEncoder::~LhEncoder() = default;

void LhEncoder::Reset()
{
    m_out.clear();
    m_impl->Reset();
}

void LhEncoder::Write(const uint8_t* data, std::size_t size) { m_impl->finder.Write(data, size); }
void LhEncoder::Finish() { m_impl->Finish(); }
uint64_t LhEncoder::OutputSize() const { return m_impl->writer.written; }
uint64_t LhEncoder::EncodedInput() const { return m_impl->writer.encodedInput; }

}  // namespace lha
