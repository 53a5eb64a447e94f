/*
 * Holds the wording, symbol and tone of each component state, and converts and hashes such
 * presentations. A compile-time table is the single source: the ordered list and the lookup map
 * are both derived from it on first use, and a static assertion ties its order to the declared
 * states. Lookups return references into the map, which stays unchanged until the program ends.
 */
#include "DesignSystem/Core/DesignStateCatalog.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

JSONValue DesignStatePresentation::toJSON() const {
    return JSONObject{
        {"label", label},
        {"accessibilityHint", accessibilityHint},
        {"systemSymbol", systemSymbol},
        {"tone", std::string(BatchRenameCore::rawValue(tone))},
    };
}

// Members are read one after another, so the first one that fails ends the decoding and no partly
// filled value is returned. A tone must be one of the raw texts, such as "warning".
DesignStatePresentation DesignStatePresentation::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    DesignStatePresentation value;
    value.label = reader.requiredString("label");
    value.accessibilityHint = reader.requiredString("accessibilityHint");
    value.systemSymbol = reader.requiredString("systemSymbol");
    value.tone = reader.requiredEnum<DesignStateTone>("tone");
    return value;
}

namespace DesignStateCatalog {

namespace {

// Uses character pointers so that the whole table can be a compile-time constant; the strings are
// made when the map is built. A symbol does not identify a state: selected and success share one.
struct CatalogRow {
    DesignComponentState state;
    const char* label;
    const char* accessibilityHint;
    const char* systemSymbol;
    DesignStateTone tone;
};

using S = DesignComponentState;
using T = DesignStateTone;

// One row per state, in catalogue order.
constexpr std::array<CatalogRow, 14> kCatalog{{
    {S::default_, "默认", "控件可用", "circle", T::neutral},
    {S::hover, "悬停", "指针位于控件上", "cursorarrow", T::accent},
    {S::focus, "焦点", "键盘焦点位于此控件", "circle.dotted", T::accent},
    {S::pressed, "按下", "控件正在响应按下操作", "hand.point.up.left.fill", T::accent},
    {S::selected, "已选择", "当前项目已选择", "checkmark.circle.fill", T::accent},
    {S::disabled, "不可用", "当前条件下不可操作", "nosign", T::neutral},
    {S::loading, "正在加载", "正在获取内容，请稍候", "arrow.clockwise", T::neutral},
    {S::empty, "暂无文件", "点击添加或拖拽文件到此处", "tray", T::neutral},
    {S::preview, "预览就绪", "可在执行前检查新文件名", "eye", T::accent},
    {S::progress, "正在处理", "批处理正在执行，可取消", "progress.indicator", T::accent},
    {S::partial, "部分完成", "保留成功项，失败项未修改", "exclamationmark.circle", T::warning},
    {S::error, "处理失败", "未修改失败项，可检查后重新开始", "xmark.circle.fill", T::danger},
    {S::success, "处理成功", "处理完成，可撤回", "checkmark.circle.fill", T::success},
    {S::permissionLimited, "权限受限", "请授权文件访问权限后重试", "lock.trianglebadge.exclamationmark", T::warning},
}};

// Compares row by row, then the sizes. If the last row were dropped, the array's fourteenth
// element would be zero-filled and read as default_ instead of permissionLimited, giving false. A
// fifteenth declared state without a row passes the loop but fails the size test.
constexpr bool catalogFollowsDeclarationOrder() {
    for (std::size_t i = 0; i < kCatalog.size(); ++i) {
        if (kCatalog[i].state != kDesignComponentStateRaw[i].first) return false;
    }
    return kCatalog.size() == kDesignComponentStateRaw.size();
}
static_assert(catalogFollowsDeclarationOrder(), "one catalogue row per state, in declaration order");

} // namespace

const std::array<DesignComponentState, 14>& orderedStates() {
    static const std::array<DesignComponentState, 14> states = [] {
        std::array<DesignComponentState, 14> out{};
        for (std::size_t i = 0; i < kCatalog.size(); ++i) out[i] = kCatalog[i].state;
        return out;
    }();
    return states;
}

const std::map<DesignComponentState, DesignStatePresentation>& presentations() {
    static const std::map<DesignComponentState, DesignStatePresentation> table = [] {
        std::map<DesignComponentState, DesignStatePresentation> out;
        for (const CatalogRow& row : kCatalog) {
            // The states are distinct, as the assertion above ensures, so no insertion is dropped
            // as a duplicate. The map sorts by enumerator value, which makes its iteration follow
            // the catalogue order too.
            out.emplace(row.state, DesignStatePresentation{row.label, row.accessibilityHint, row.systemSymbol, row.tone});
        }
        return out;
    }();
    return table;
}

const DesignStatePresentation& presentation(DesignComponentState state) {
    // Throws std::out_of_range for a value that is not a declared state, for example one cast from
    // an arbitrary number.
    return presentations().at(state);
}

} // namespace DesignStateCatalog

} // namespace LQBatchRename

std::size_t std::hash<LQBatchRename::DesignStatePresentation>::operator()(
    const LQBatchRename::DesignStatePresentation& value) const noexcept {
    std::size_t seed = 0;
    // Mixes each member's hash into the running seed, so the order of the calls affects the
    // result. The same four members take part in equality, which keeps equal values on equal
    // hashes; a new member compared there may be left out here, but not the reverse.
    const auto combine = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string>{}(value.label));
    combine(std::hash<std::string>{}(value.accessibilityHint));
    combine(std::hash<std::string>{}(value.systemSymbol));
    combine(std::hash<std::string_view>{}(BatchRenameCore::rawValue(value.tone)));
    return seed;
}
