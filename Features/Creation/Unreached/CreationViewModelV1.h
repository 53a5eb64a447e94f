#pragma once

#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Scheduling/ObserverList.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The model of the simple creation form: it previews and executes a batch built by the draft
// adapter through a routing port. Plain C++ on the main executor; the widgets bind to it.

namespace LQBatchRename {

// What a routing call gives back: a value, or the error it failed with.
template <class T>
struct CreationRoutingOutcomeV1 {
    std::optional<T> value;
    std::exception_ptr error;

    static CreationRoutingOutcomeV1 success(T v) { return {std::move(v), nullptr}; }
    static CreationRoutingOutcomeV1 failure(std::exception_ptr e) { return {std::nullopt, std::move(e)}; }
};

// Port: how the form reaches the operation side. Each call answers exactly once through its
// completion, from any thread, at once or later; a call that throws counts as a failure.
class CreationActionRoutingV1 {
public:
    using PreviewOutcome = CreationRoutingOutcomeV1<std::vector<CreationPlanItemV1>>;
    using ExecuteOutcome = CreationRoutingOutcomeV1<std::vector<CreationItemExecutionResultV1>>;

    virtual ~CreationActionRoutingV1() = default;
    // The planned items of the request.
    virtual void preview(const CreationBatchRequestV1& request, std::function<void(PreviewOutcome)> completion) = 0;
    // One result per executed item.
    virtual void execute(const CreationBatchRequestV1& request, std::function<void(ExecuteOutcome)> completion) = 0;
};

// The form's fixed texts and ranges, for the widgets.
namespace CreationFormV1 {
inline constexpr std::string_view accessibilityIdentifier = "creation-workspace-v1";
inline constexpr std::string_view title = "批量创建文件和文件夹";
inline constexpr std::string_view kindPickerTitle = "类型";
inline constexpr std::string_view namingPatternTitle = "名称规则，可使用 {序号}";
inline constexpr std::string_view countLabelPrefix = "数量：";
inline constexpr std::string_view sequenceWidthLabelPrefix = "序号位数：";
inline constexpr std::string_view chooseDestinationButton = "选择位置";
inline constexpr std::string_view chooseTemplateButton = "选择模板";
inline constexpr std::string_view previewButton = "预览";
inline constexpr std::string_view executeButton = "开始创建";
inline constexpr std::int64_t minimumCount = 1;
inline constexpr std::int64_t maximumCount = CreationDraftAdapterV1::maximumCount;
inline constexpr std::int64_t minimumSequenceWidth = 1;
inline constexpr std::int64_t maximumSequenceWidth = CreationDraftAdapterV1::maximumSequenceWidth;
// The picker's options, in declaration order of the kinds.
inline constexpr std::array kindOptions{
    std::pair{CreationOutputKindV1::directory, std::string_view{"文件夹"}},
    std::pair{CreationOutputKindV1::wordDocument, std::string_view{"Word (.docx)"}},
    std::pair{CreationOutputKindV1::excelWorkbook, std::string_view{"Excel (.xlsx)"}},
    std::pair{CreationOutputKindV1::powerPointPresentation, std::string_view{"PowerPoint (.pptx)"}},
    std::pair{CreationOutputKindV1::pdfDocument, std::string_view{"PDF (.pdf)"}},
    std::pair{CreationOutputKindV1::textFile, std::string_view{"文本 (.txt)"}},
    std::pair{CreationOutputKindV1::other, std::string_view{"其他模板"}},
};
} // namespace CreationFormV1

// Which published properties one change touched.
struct CreationViewModelChangeV1 {
    bool draft = false;
    bool previewItems = false;
    bool isBusy = false;
    bool message = false;

    friend bool operator==(const CreationViewModelChangeV1&, const CreationViewModelChangeV1&) = default;
};

// Main-executor only: every member is called, and every observer called back, on the main
// executor. Router completions may arrive on any thread; they are posted back to it. A
// completion that arrives after the view model is gone is dropped.
class CreationViewModelV1 {
public:
    using Observer = std::function<void(const CreationViewModelChangeV1&)>;

    // Removes its observer when destroyed (or reset); a view owns one per subscription.
    using ObservationToken = LQBatchRename::ObservationToken;

    CreationViewModelV1(std::shared_ptr<MainExecutor> mainExecutor, CreationDraftV1 draft,
                        std::shared_ptr<CreationActionRoutingV1> router);
    ~CreationViewModelV1();
    CreationViewModelV1(const CreationViewModelV1&) = delete;
    CreationViewModelV1& operator=(const CreationViewModelV1&) = delete;

    const CreationDraftV1& draft() const;
    // Editing the draft leaves the preview list and the message as they are.
    void setDraft(CreationDraftV1 draft);
    const std::vector<CreationPlanItemV1>& previewItems() const;
    bool isBusy() const;
    const std::optional<std::string>& message() const;
    // The template button shows only for kinds that need a template.
    bool showsTemplateButton() const;

    // Both return at once; the outcome lands in the properties. Dropped while busy.
    void preview(const std::string& requestID);
    void execute(const std::string& requestID);

    [[nodiscard]] ObservationToken observe(Observer observer);

    // The user message for an error: the draft errors' own texts, "无法生成创建计划，请检查输入"
    // for everything else.
    static std::string message(const std::exception_ptr& error);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace LQBatchRename
