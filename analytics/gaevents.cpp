/*
 * Maps each Ga::Text entry to the exact UTF-8 bytes sent in usage events and builds the composite
 * action strings from them. kTexts is indexed by the enum value, and the static_assert fails the
 * build if an entry is added to one list but not the other. buttonAction and outcomeAction only
 * concatenate: outcomeAction(text(Login), true) yields the Login text, an underscore, then the
 * Success text.
 */
#include "analytics/gaevents.h"

#include <iterator>

namespace {
// In the order of Ga::Text; a static_assert below keeps them in step.
const char *const kTexts[] = {
    "UI事件",
    "操作事件",
    "按钮",
    "成功",
    "失败",
    "Mouse",
    "Normal",
    "Computer",
    "Macro",
    "Cloud",
    "MatchCode",
    "Warning_",
    "User",
    "Light",
    "Draw",
    "Support",
    "Update",
    "提示",
    "登录",
    "注册",
    "修改密码",
    "发送验证码至邮箱",
    "验证找回密码",
    "改键",
    "改键_普通按键",
    "改键_宏",
    "改键_基本功能",
    "按键",
    "改CPI_",
    "改CPI_Slider",
    "改CPI_SpinBox",
    "改USB报告率",
    "改指针速度",
    "改滚轮速度",
    "改颜色",
    "改灯光模式",
    "改灯光常亮亮度",
    "改呼吸速度",
    "增加宏事件_",
    "修改宏事件_",
    "选择宏播放类型",
    "延时",
    "坐标",
    "画图操作",
    "设置屏幕",
    "新建宏",
    "删除宏",
    "开始录制",
    "停止录制",
    "最小化",
    "关闭",
    "检查更新",
    "官网",
    "升级固件",
    "打开升级工具目录",
    "上传配置",
    "下载配置",
    "Open",
    "OpenFailed",
    "Opened",
    "ReceiverMismatch",
    "Read",
    "Reset",
    "ReadWriteError",
    "Paired",
    "PairingFailed",
    "",
};
// TextCount is the enum's last value, so it equals the number of real entries, including Empty.
static_assert(std::size(kTexts) == Ga::TextCount, "one text per entry of Ga::Text");
} // namespace

namespace Ga {
QString text(Text id)
{
    // An out-of-range id, for example a value cast from an integer, gives an empty string instead
    // of reading past the table.
    if (id < 0 || id >= TextCount)
        return {};
    return QString::fromUtf8(kTexts[id]);
}

QString buttonAction(const QString &caption) { return caption + text(ButtonSuffix); }

QString outcome(bool ok) { return text(ok ? Success : Failure); }

QString outcomeAction(const QString &operation, bool ok) { return operation + QLatin1Char('_') + outcome(ok); }
} // namespace Ga
