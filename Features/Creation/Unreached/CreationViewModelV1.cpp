/*
 * Holds the creation form's state and turns a preview or execute request into one routed operation
 * at a time. The public methods forward to a shared state object, where the draft becomes a batch
 * request, the request goes to the router, and the router's answer is posted back to the main
 * executor. There the answer updates the preview list and the message, clears the busy flag and
 * notifies the observers. Pending answers refer to the state weakly, so an operation still running
 * does not keep a closed form alive.
 */
#include "Features/Creation/Unreached/CreationViewModelV1.h"


namespace LQBatchRename {

namespace {

constexpr std::string_view genericFailure = "无法生成创建计划，请检查输入";

} // namespace

// Kept apart from the view model so that completions can hold a weak reference to it. It must be
// owned by a shared_ptr, because onMain calls weak_from_this.
struct CreationViewModelV1::State : std::enable_shared_from_this<State> {
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<CreationActionRoutingV1> router;
    CreationDraftV1 draft;
    std::vector<CreationPlanItemV1> previewItems;
    bool isBusy = false;
    std::optional<std::string> message;
    ObserverList<CreationViewModelChangeV1> observers;

    void publish(const CreationViewModelChangeV1& change) { observers.notify(change); }

    // Ends an operation on success and on failure. Message and busy flag are stored before
    // observers run, so an observer reads the final values and may start the next operation from
    // its callback. With previewChanged false the earlier preview list stays as it was.
    void finish(std::optional<std::string> text, bool previewChanged) {
        message = std::move(text);
        isBusy = false;
        publish({.draft = false, .previewItems = previewChanged, .isBusy = true, .message = true});
    }

    // Posts `handle(outcome)` to the main executor unless the view model is gone by then.
    template <class Outcome, class Handle>
    std::function<void(Outcome)> onMain(Handle handle) {
        // The executor is captured on its own, so posting works on the router's thread even after
        // the state is gone. The weak pointer is locked inside the posted task, which keeps the
        // state alive until the handler returns.
        return [weak = weak_from_this(), executor = mainExecutor, handle](Outcome outcome) {
            executor->post([weak, handle, outcome = std::move(outcome)]() mutable {
                if (auto state = weak.lock()) handle(*state, std::move(outcome));
            });
        };
    }

    void perform(const std::string& requestID, bool executes) {
        if (isBusy) return;
        // Set before observers are told, so an observer that calls preview or execute from this
        // notification is turned away by the check above.
        isBusy = true;
        publish({.isBusy = true});

        CreationBatchRequestV1 request;
        try {
            // The request is built from the draft as it stands now, so edits made while the
            // operation runs do not reach it. A draft the adapter refuses ends the operation at
            // once, before the router is called.
            request = CreationDraftAdapterV1::makeRequest(requestID, draft);
        } catch (...) {
            finish(CreationViewModelV1::message(std::current_exception()), false);
            return;
        }

        if (!executes) {
            auto completion = onMain<CreationActionRoutingV1::PreviewOutcome>(
                [](State& state, CreationActionRoutingV1::PreviewOutcome outcome) {
                    if (outcome.value) {
                        state.previewItems = std::move(*outcome.value);
                        state.finish("已生成 " + std::to_string(state.previewItems.size()) + " 项预览", true);
                    } else {
                        state.finish(CreationViewModelV1::message(outcome.error), false);
                    }
                });
            try {
                // The completion is passed as a copy because the catch block still needs it. A
                // throw goes through the same completion, so it too is reported by a posted task
                // and clears the busy flag there.
                router->preview(request, completion);
            } catch (...) {
                completion(CreationActionRoutingV1::PreviewOutcome::failure(std::current_exception()));
            }
            return;
        }

        auto completion = onMain<CreationActionRoutingV1::ExecuteOutcome>(
            [](State& state, CreationActionRoutingV1::ExecuteOutcome outcome) {
                if (!outcome.value) {
                    state.finish(CreationViewModelV1::message(outcome.error), false);
                    return;
                }
                // Failures are counted per item, since a batch can succeed in part: 10 results
                // with 3 failed give "7 项成功，3 项可重试". An empty result list counts as completed with
                // 0 items.
                std::size_t failed = 0;
                for (const CreationItemExecutionResultV1& result : *outcome.value) {
                    if (result.state.isFailed()) ++failed;
                }
                const std::size_t total = outcome.value->size();
                if (failed == 0) {
                    state.finish("已完成 " + std::to_string(total) + " 项创建", false);
                } else {
                    state.finish(std::to_string(total - failed) + " 项成功，" + std::to_string(failed) + " 项可重试", false);
                }
            });
        try {
            router->execute(request, completion);
        } catch (...) {
            completion(CreationActionRoutingV1::ExecuteOutcome::failure(std::current_exception()));
        }
    }
};

CreationViewModelV1::CreationViewModelV1(std::shared_ptr<MainExecutor> mainExecutor, CreationDraftV1 draft,
                                         std::shared_ptr<CreationActionRoutingV1> router)
    : m_state(std::make_shared<State>()) {
    m_state->mainExecutor = std::move(mainExecutor);
    m_state->router = std::move(router);
    m_state->draft = std::move(draft);
}

CreationViewModelV1::~CreationViewModelV1() = default;

const CreationDraftV1& CreationViewModelV1::draft() const { return m_state->draft; }

void CreationViewModelV1::setDraft(CreationDraftV1 draft) {
    // An equal draft notifies nobody, so a view that writes the same value back from its observer
    // ends the round here.
    if (draft == m_state->draft) return;
    m_state->draft = std::move(draft);
    m_state->publish({.draft = true});
}

const std::vector<CreationPlanItemV1>& CreationViewModelV1::previewItems() const { return m_state->previewItems; }

bool CreationViewModelV1::isBusy() const { return m_state->isBusy; }

const std::optional<std::string>& CreationViewModelV1::message() const { return m_state->message; }

// Derived from the draft's kind and has no change flag of its own; a view reads it again when the
// draft flag is set.
bool CreationViewModelV1::showsTemplateButton() const { return requiresTemplate(m_state->draft.kind); }

void CreationViewModelV1::preview(const std::string& requestID) { m_state->perform(requestID, false); }

void CreationViewModelV1::execute(const std::string& requestID) { m_state->perform(requestID, true); }

CreationViewModelV1::ObservationToken CreationViewModelV1::observe(Observer observer) {
    return m_state->observers.add(std::move(observer));
}

// Rethrows the stored exception to recover its type. A null pointer, a foreign exception type and
// the two draft cases that break out of the switch all end at the generic text.
std::string CreationViewModelV1::message(const std::exception_ptr& error) {
    using Case = CreationDraftErrorV1::Case;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CreationDraftErrorV1& draftError) {
        switch (draftError.kind) {
        case Case::invalidTargetGrantID: return "请选择已授权的创建位置";
        case Case::invalidCount: return "创建数量必须在 1 到 10000 之间";
        case Case::invalidNamingPattern: return "请检查名称规则";
        case Case::templateRequired: return "此文件类型需要选择已授权模板";
        case Case::templateNotAllowed: return "文件夹创建不使用模板";
        case Case::invalidRequestID:
        case Case::invalidSequenceWidth: break;
        }
    } catch (...) {
    }
    return std::string(genericFailure);
}

} // namespace LQBatchRename
