/*
 * Holds a request with its selection taken out and packed into one string, each identifier encoded
 * against the one before. The constructor packs, and request() unpacks from the first entry on,
 * since a later one cannot be rebuilt without those ahead of it. appendTo() writes the remaining
 * request, the count and the packed text, and readFrom() reads them in that order and checks them
 * before building the object.
 */
#include "App/Operation/Runtime/ExecutedOperationRequestV1.h"

#include "Packages/Support/KeptBytes.h"
#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/DenseText.h"

#include <cassert>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

using namespace BatchRenameCore;

namespace {

// Serves both directions: an empty list strips the selection, the rebuilt list puts it back. The
// payload digest is handed on as it stands rather than worked out anew, so it remains the one
// given with the full request.
OperationRequestV1 withSelection(const OperationRequestV1& request, std::vector<std::string> selection) {
    return OperationRequestV1(request.requestID(), request.entrypoint(), request.operation(), std::move(selection),
                              request.mode(), request.rulePipeline(), request.operationSpec(), request.retryOf(),
                              request.undoOf(), request.redoOf(), request.payloadDigest());
}

} // namespace

ExecutedOperationRequestV1::ExecutedOperationRequestV1(const OperationRequestV1& request)
    : m_rest(withSelection(request, {})), m_selectionCount(request.selectionGrantIDs().size()) {
    // Sized first, so the text is allocated once, at its size.
    std::size_t size = 0;
    std::string_view previous;
    for (const std::string& id : request.selectionGrantIDs()) {
        const DenseText::Entry entry = DenseText::entryOf(id, previous);
        // The 1 is the tail, which has a whole byte to itself here. This sum has to mirror the
        // four writes of the second pass.
        size += DenseText::numberSize(entry.shared) + DenseText::numberSize(entry.own) + 1 + entry.storedSize();
        previous = id;
    }
    m_selection.reserve(size);
    // Starts over from nothing, as request() does, so the entries equal the measured ones.
    previous = {};
    for (const std::string& id : request.selectionGrantIDs()) {
        const DenseText::Entry entry = DenseText::entryOf(id, previous);
        DenseText::appendNumber(m_selection, entry.shared);
        DenseText::appendNumber(m_selection, entry.own);
        m_selection.push_back(static_cast<char>(entry.tail));
        DenseText::append(m_selection, id, entry);
        previous = id;
    }
    assert(m_selection.size() == size);
}

OperationRequestV1 ExecutedOperationRequestV1::request() const {
    std::vector<std::string> selection;
    selection.reserve(m_selectionCount);
    std::string current;
    std::size_t at = 0;
    while (at < m_selection.size()) {
        DenseText::Entry entry;
        entry.shared = DenseText::readNumber(m_selection, at);
        entry.own = DenseText::readNumber(m_selection, at);
        entry.tail = static_cast<DenseText::UUIDTail>(m_selection[at++]);
        DenseText::decode(current, entry, m_selection.data() + at);
        at += entry.storedSize();
        // Copied, not moved, because the next entry is decoded over this text.
        selection.push_back(current);
    }
    assert(selection.size() == m_selectionCount);
    return withSelection(m_rest, std::move(selection));
}

ExecutedOperationRequestV1::ExecutedOperationRequestV1(OperationRequestV1 rest, std::size_t selectionCount,
                                                       std::string selection)
    : m_rest(std::move(rest)), m_selectionCount(selectionCount), m_selection(std::move(selection)) {}

void ExecutedOperationRequestV1::appendTo(std::string& out) const {
    KeptBytes::appendJSON(out, m_rest.toJSON());
    KeptBytes::appendSize(out, m_selectionCount);
    KeptBytes::appendText(out, m_selection);
}

ExecutedOperationRequestV1 ExecutedOperationRequestV1::readFrom(std::string_view bytes) {
    KeptBytes::Reader reader(bytes);
    JSONValue json = reader.json();
    const std::uint64_t selectionCount = reader.size();
    const std::string_view selection = reader.text();
    reader.finish();
    std::optional<OperationRequestV1> rest;
    try {
        rest.emplace(OperationRequestV1::fromJSON(std::move(json)));
    } catch (const std::exception& error) {
        KeptBytes::malformed(error.what());
    }
    // appendTo() writes this part with an empty selection. Identifiers found here would be
    // silently replaced by request(), so they are refused.
    if (!rest->selectionGrantIDs().empty()) KeptBytes::malformed("selection outside its text");
    // Every identifier is walked once, so that request() reads only what is there.
    KeptBytes::Reader identifiers(selection);
    std::size_t previous = 0;
    for (std::uint64_t index = 0; index < selectionCount; ++index) {
        const std::uint32_t shared = identifiers.number();
        const std::uint32_t own = identifiers.number();
        // The two numbers are read in statements of their own, since the order in which arguments
        // are evaluated is unspecified and the tail byte comes after them. The result is this
        // identifier's full length, the limit for what the next may share.
        previous = identifiers.entry(shared, own, identifiers.byte(), previous);
        if (previous == 0) KeptBytes::malformed("empty identifier");
    }
    identifiers.finish();
    return ExecutedOperationRequestV1(std::move(*rest), static_cast<std::size_t>(selectionCount), std::string(selection));
}

} // namespace LQBatchRename
