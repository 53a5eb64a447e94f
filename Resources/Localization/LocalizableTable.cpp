/*
 * Holds the zh-Hans texts in one constant array and hands it out as spans without copying. The
 * keys must match the raw values in kAppLocalizationKeyRaw exactly, since a key with no entry here
 * is shown as it stands. Some entries, such as action.retry, have no enum constant and can be
 * reached through the lookup that takes the key as text. A "%@" marks where an argument goes, so a
 * changed text must keep it.
 */
#include "Resources/Localization/LocalizableTable.h"

#include <array>

namespace LQBatchRename {

namespace {

// Texts the views write out in Chinese are their own keys and need no entry here.
constexpr std::array kZhHans{
    AppLocalizationEntry{"settings.title", "设置"},
    AppLocalizationEntry{"settings.section.general", "通用"},
    AppLocalizationEntry{"settings.section.appearance", "外观"},
    AppLocalizationEntry{"settings.section.accessibility", "辅助功能"},
    AppLocalizationEntry{"settings.press-enter", "按回车键开始重命名"},
    AppLocalizationEntry{"settings.remember-parameters", "记住设置参数"},
    AppLocalizationEntry{"settings.create-output-folder", "输出到新建文件夹"},
    AppLocalizationEntry{"settings.enable-finder-menu", "启用文件管理器右键菜单"},
    AppLocalizationEntry{"settings.finder-extension-guide.title", "需要安装文件管理器集成"},
    AppLocalizationEntry{"settings.finder-extension-guide.message",
                         "%@ 的右键菜单尚未安装到文件管理器。确定后将为当前用户安装，文件管理器可能需要重新启动才能显示菜单。"},
    AppLocalizationEntry{"settings.resolve-conflicts", "自动解决名称冲突"},
    AppLocalizationEntry{"settings.resolve-conflicts.hint", "目标名称已被占用时，自动改用一个可用的名称"},
    AppLocalizationEntry{"settings.theme", "主题"},
    AppLocalizationEntry{"settings.motion", "动画"},
    AppLocalizationEntry{"settings.language", "语言"},
    AppLocalizationEntry{"settings.language.zh-hans", "简体中文"},
    AppLocalizationEntry{"settings.theme.system", "跟随系统"},
    AppLocalizationEntry{"settings.theme.light", "浅色"},
    AppLocalizationEntry{"settings.theme.dark", "深色"},
    AppLocalizationEntry{"settings.theme.high-contrast", "高对比度"},
    AppLocalizationEntry{"settings.motion.system", "跟随系统"},
    AppLocalizationEntry{"settings.motion.full", "完整动画"},
    AppLocalizationEntry{"settings.motion.reduced", "减弱动画"},
    AppLocalizationEntry{"action.reset", "恢复默认"},
    AppLocalizationEntry{"action.cancel", "取消"},
    AppLocalizationEntry{"action.confirm", "确定"},
    AppLocalizationEntry{"action.retry", "重试"},
    AppLocalizationEntry{"action.undo", "撤销"},
    AppLocalizationEntry{"settings.saved", "设置已保存"},
    AppLocalizationEntry{"settings.save-failed", "设置保存失败，请稍后重试"},
    AppLocalizationEntry{"settings.reset.title", "设置已恢复为默认值"},
    AppLocalizationEntry{"settings.reset.message",
                         "设置文件无法读取，所有设置已恢复为默认值。原来的文件已另存为“%@”，如需找回之前的设置，可以打开该文件查看。"},
};

} // namespace

// The array has static storage, so the span and the views in it stay valid for the whole run, as
// AppLocalizationBundle needs for the texts it borrows.
std::span<const AppLocalizationEntry> localizableZhHansEntries() { return kZhHans; }

std::span<const AppLocalizationEntry> localizableEntries(std::string_view localeIdentifier) {
    // The match is exact: "zh-hans" or "zh" gets the empty span, with no fallback to a related
    // language.
    if (localeIdentifier == "zh-Hans") return kZhHans;
    return {};
}

} // namespace LQBatchRename
