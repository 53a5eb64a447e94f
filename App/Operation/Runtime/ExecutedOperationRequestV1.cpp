#include "App/Operation/Runtime/ExecutedOperationRequestV1.h"

#include "Packages/Support/DenseText.h"

#include <cassert>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

using namespace BatchRenameCore;

namespace {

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
        size += DenseText::numberSize(entry.shared) + DenseText::numberSize(entry.own) + 1 + entry.storedSize();
        previous = id;
    }
    m_selection.reserve(size);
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
        selection.push_back(current);
    }
    assert(selection.size() == m_selectionCount);
    return withSelection(m_rest, std::move(selection));
}

} // namespace LQBatchRename
