// Status types, state words, status-frame messages and balloon texts of the
// status codes. The tables are constant; nothing here keeps state.
#include "app/ui/statuspaser.h"

#include "status/records/status_codes.h"

#include <array>

namespace {

// Size of the type table. Codes 0 to 248 are looked up in it; negative codes and codes from 249 up
// are answered before any lookup.
constexpr int kDeviceCodes = 249;  // device codes 0 to 248

// An inclusive code range and the type that every code in it gets.
struct TypeRange {
    int first, last, type;
};

// Every device code not named here is offline (type 2).
constexpr TypeRange kTypeRanges[] = {
    {0, 0, StatusPaser::Ready},       {100, 101, StatusPaser::Ready},
    {128, 129, StatusPaser::Ready},   {134, 134, StatusPaser::Ready},
    {2, 2, StatusPaser::Sleep},       {127, 127, StatusPaser::Warning},
    {198, 198, StatusPaser::Warning}, {224, 224, StatusPaser::Warning},
    {234, 234, StatusPaser::Warning}, {1, 1, StatusPaser::Busy},
    {3, 4, StatusPaser::Busy},        {7, 7, StatusPaser::Busy},
    {96, 99, StatusPaser::Busy},      {106, 109, StatusPaser::Busy},
    {133, 133, StatusPaser::Busy},    {199, 200, StatusPaser::Busy},
    {186, 195, StatusPaser::Error},   {197, 197, StatusPaser::Error},
    {201, 201, StatusPaser::Error},   {204, 207, StatusPaser::Error},
    {209, 223, StatusPaser::Error},   {225, 225, StatusPaser::Error},
    {227, 229, StatusPaser::Error},   {232, 233, StatusPaser::Error},
    {239, 239, StatusPaser::Error},   {246, 248, StatusPaser::Error},
};

// Built at compile time: every entry starts Offline and each range then overwrites its codes. The
// ranges do not overlap, so their order does not matter. For example, code 5 lies in no range and
// stays Offline.
constexpr std::array<unsigned char, kDeviceCodes> makeTypeTable()
{
    std::array<unsigned char, kDeviceCodes> t {};
    for (auto& e : t)
        e = StatusPaser::Offline;
    for (const TypeRange& r : kTypeRanges)
        for (int c = r.first; c <= r.last; ++c)
            t[size_t(c)] = static_cast<unsigned char>(r.type);
    return t;
}

// Types 0 to 5 fit in a byte, so a lookup is one index into this table.
constexpr std::array<unsigned char, kDeviceCodes> kTypeTable = makeTypeTable();

// Prefix keys placed in front of the listed hardware-fault messages. They are translated at
// lookup, like the row's own key.
const char kRestartPrefix[] = "ResStr_Turn_off_the_printer__and_turn_it_on_again_Contact_customer_"
                              "support_if_this_failure_is_repeated_SCxxx";
const char kSupportPrefix[] = "ResStr_Please_contact_customer_support__SCxxx";

// One row of the status-frame messages: a key, a prefix key and a key, or
// an untranslated literal.
struct MessageRow {
    int code;
    const char* prefix;  // translated, or null
    const char* key;     // translated unless `literal`
    bool literal;
};

// Searched linearly, and the first row with the code wins. Codes without a row, such as 5 or 102,
// get an empty message. Code 97 is answered before this search.
const MessageRow kMessages[] = {
    {0, nullptr, "ResStr_Ready", false},
    {1, nullptr, "ResStr_Busy", false},
    {2, nullptr, "ResStr_Sleep", false},
    {3, nullptr, "ResStr_WarmingUp", false},
    {4, nullptr, "ResStr_Print_Cancelling", false},
    {7, nullptr, "ResStr_Processing", false},
    {96, nullptr, "ResStr_Copying", false},
    {98, nullptr, "ResStr_Copying", false},
    {99, nullptr, "ResStr_Copy_Cancelling", false},
    {100, nullptr, "ResStr_ID_Card_Mode", false},
    {101, nullptr, "ResStr_Duplex_Copy_Mode", false},
    {106, nullptr, "ResStr_Scanning", false},
    {107, nullptr, "ResStr_Scanning", false},
    {108, nullptr, "ResStr_Scan_Cancelling", false},
    {109, nullptr, "ResStr_Scanner_Busy", false},
    {127, nullptr, "ResStr_Toner_End_ABC_Plus", false},
    {128, nullptr, "ResStr_Toner_End_ABC_Plus", false},
    {198, nullptr, "ResStr_Toner_End_ABC_Plus", false},
    {129, nullptr, "ResStr_Toner_Near_End", false},
    {133, nullptr, "ResStr_Waiting_2nd_pages_when_print_manual_duplex_job", false},
    {134, nullptr, "ResStr_OPC_Near_End", false},
    {186, nullptr, "ResStr_Paper_Jam_Duplex_Entry_Sensor", false},
    {187, nullptr, "ResStr_Paper_Jam_Duplex_Nofeed", false},
    {188, nullptr, "ResStr_Paper_Jam__Paper_Remained", false},
    {189, nullptr, "ResStr_Paper_Jam__Nofeed", false},
    {190, nullptr, "ResStr_Paper_Jam__Regist", false},
    {191, nullptr, "ResStr_Paper_Jam__Exit_NotReach", false},
    {192, nullptr, "ResStr_Paper_Jam__Exit", false},
    {193, nullptr, "ResStr_Cover_Open", false},
    {194, nullptr, "ResStr_PDL_Memory_Overflow", false},
    {195, nullptr, "No_Paper", false},
    {197, nullptr, "没有墨粉盒", true},
    {199, nullptr, "ResStr_FW_Updating", false},
    {200, nullptr, "ResStr_Overheat", false},
    {201, nullptr, "墨粉盒不匹配\n请更换对应型号的墨粉盒。", true},
    {204, nullptr, "ResStr_OPC_End_ABC_Plus", false},
    {205, kRestartPrefix, "ResStr_Polygon_Motor_on_timeout_error", false},
    {206, kRestartPrefix, "ResStr_Polygon_Motor_off_timeout_error", false},
    {207, kRestartPrefix, "ResStr_Polygon_Motor_lock_signal_error", false},
    {209, kRestartPrefix, "ResStr_Beam_synchronize_error", false},
    {210, kRestartPrefix, "ResStr_Bias_leak", false},
    {211, kRestartPrefix, "ResStr_plate_action_error", false},
    {212, kRestartPrefix, "ResStr_Main_Motor_error", false},
    {213, kRestartPrefix, "ResStr_Fan_Motor_error", false},
    {214, kSupportPrefix, "ResStr_Fuser_thermistor_error", false},
    {215, kSupportPrefix, "ResStr_Fuser_reload_error", false},
    {216, kSupportPrefix, "ResStr_High_temperature_soft_check_error", false},
    {217, kSupportPrefix, "ResStr_High_temperature_hard_check_error", false},
    {218, kSupportPrefix, "ResStr_Fuser_full_heater_error", false},
    {219, kSupportPrefix, "ResStr_Fuser_3times_jam_error", false},
    {220, kRestartPrefix, "ResStr_Low_voltage_fuser_reload_error", false},
    {221, kRestartPrefix, "ResStr_Machine_thermistor_error", false},
    {223, kRestartPrefix, "ResStr_Print_request_signal_doesnt_come", false},
    {224, nullptr, "Auto Document Feeder's cover is open.", false},
    {225, nullptr, "ResStr_USB_write_failed_during_scan_job_cancelling", false},
    {227, nullptr, "Auto Document Feeder is jammed.", false},
    {228, nullptr, "ResStr_NET_write_failed_during_scan_job_cancelling", false},
    {229, kRestartPrefix, "ResStr_Scanner_not_found_home_position", false},
    {232, kRestartPrefix, "ResStr_Wireless_Dongle_Config_Fail", false},
    {233, kRestartPrefix, "ResStr_Scan_Calibration_Error", false},
    {234, kRestartPrefix, "ResStr_Touch_Panel_Error", false},
    {239, "ResStr_DMA_Error_SCxxx", "ResStr_DMA_Error", false},
    {246, nullptr, "The fuser high temperature elect error is misreport", false},
    {247, nullptr, "The fuser temperature rise is fail to reach the standard", false},
    {248, nullptr, "The fuser temperature is not up to 45℃", false},
};

// A balloon text per code, returned as UTF-8 without translation.
struct TrayRow {
    int code;
    const char* text;
};

// Code 222 has a balloon text here but no status-frame message; its type is still Error, from the
// 209 to 223 range.
const TrayRow kTrayTexts[] = {
    {127, "墨粉空，请更换新的墨粉盒。点击查看>>"},
    {198, "墨粉空，请更换新的墨粉盒。点击查看>>"},
    {186, "双面入口处卡纸，点击查看>>"},
    {187, "双面单元卡纸，点击查看>>"},
    {188, "打印机内部卡纸，点击查看>>"},
    {189, "缺纸或进纸异常，点击查看>>"},
    {190, "进纸处卡纸，点击查看>>"},
    {191, "内部卡纸，点击查看>>"},
    {192, "出纸处卡纸，点击查看>>"},
    {197, "没有墨粉盒，点击查看>>"},
    {201, "墨粉盒不匹配，点击查看>>"},
    {204, "感光鼓寿命已尽，点击查看>>"},
    {205, "多面镜马达启动超时，点击查看>>"},
    {206, "多面镜马达停止超时，点击查看>>"},
    {207, "未获取多面镜马达稳定运行信号，点击查看>>"},
    {209, "LD同步信号错误，点击查看>>"},
    {210, "高压电源单元故障，点击查看>>"},
    {211, "底板动作异常，点击查看>>"},
    {212, "主马达故障，点击查看>>"},
    {213, "风扇故障，点击查看>>"},
    {214, "定影单元温度传感器故障，点击查看>>"},
    {215, "定影单元升温检测异常，点击查看>>"},
    {216, "定影单元高温软件检测异常，点击查看>>"},
    {217, "定影单元高温硬件检测异常，点击查看>>"},
    {218, "定影单元连续点灯故障，点击查看>>"},
    {219, "定影单元连续3次卡纸故障，点击查看>>"},
    {220, "低电压状态时启动温度异常，点击查看>>"},
    {221, "机内温度异常，点击查看>>"},
    {222, "打印超时，点击查看>>"},
    {223, "PRREQ信号异常，点击查看>>"},
    {225, "打印机内部错误，点击查看>>"},
    {228, "打印机内部错误，点击查看>>"},
    {229, "扫描单元未找到初始位置，点击查看>>"},
    {232, "无线模块配置失败，点击查看>>"},
    {233, "扫描单元马达故障，点击查看>>"},
    {234, "触摸屏故障，点击查看>>"},
    {239, "DMA错误，点击查看>>"},
};

struct CodeRange {
    int first, last;
};

// Inclusive ranges of the codes a balloon announces. For example, 190 lies in 186 to 192 and is
// announced, while 193 falls between two ranges and is not.
const CodeRange kAnnounced[] = {
    {127, 127}, {129, 129}, {186, 192}, {197, 198}, {204, 207},
    {209, 223}, {225, 225}, {228, 229}, {232, 234}, {239, 239},
};

}  // namespace

StatusPaser::StatusPaser(QObject* parent) : QObject(parent) { }

// The two program codes are tested first, so they are Busy whatever their values. The unsigned
// comparison also catches negatives: -1 becomes a huge value and is Offline, as are 249 and 255.
int StatusPaser::GetStatusTypeForUI(int code)
{
    if (code == usb_error_scanning)
        return Busy;
    if (code == usb_error_printing)
        return Busy;
    if (unsigned(code) >= unsigned(kDeviceCodes))
        return Offline;
    return kTypeTable[size_t(code)];
}

// Ready and Warning share the ready word. Every other value, including Offline and numbers outside
// 0 to 5 such as 9, gives the offline word.
QString StatusPaser::GetStatusTypeString(int type)
{
    switch (type) {
    case Ready:
    case Warning:
        return tr("ResStr_Ready");
    case Sleep:
        return tr("ResStr_Sleep");
    case Busy:
        return tr("ResStr_Busy");
    case Error:
        return tr("ResStr_Error");
    default:
        return tr("ResStr_Offline");
    }
}

// Codes below 0 or from 249 up return empty before any lookup. Code 97 depends only on the
// sub-code: 8 gives the card text, 7 or 2 the next-page text, and any other sub-code empty.
QString StatusPaser::getErrorMsg(int code, int subCode, bool /*flag*/)
{
    if (code < 0 || code >= kDeviceCodes)
        return QString();
    if (code == 97) {
        if (subCode == 8)
            return tr("ResStr_Turn_card_over_to_copy_the_reverse_");
        if (subCode == 7 || subCode == 2)
            return tr("ResStr_Place_Next_Page");
        return QString();
    }
    for (const MessageRow& row : kMessages) {
        if (row.code != code)
            continue;
        if (row.literal)
            return QString::fromUtf8(row.key);
        // A prefixed row joins its two translated keys with nothing between them. For example, 205
        // gives the restart text directly followed by the polygon motor text.
        QString text = row.prefix ? tr(row.prefix) : QString();
        return text + tr(row.key);
    }
    return QString();
}

// Codes outside 127 to 239 return empty at once; these bounds are the smallest and largest codes
// in the table. A code without a row also returns empty.
QString StatusPaser::getTrayMsg(int code)
{
    if (code < 127 || code > 239)
        return QString();
    for (const TrayRow& row : kTrayTexts)
        if (row.code == code)
            return QString::fromUtf8(row.text);
    return QString();
}

bool StatusPaser::isAutoShow(int code)
{
    for (const CodeRange& r : kAnnounced)
        if (code >= r.first && code <= r.last)
            return true;
    return false;
}

// The comparison relies on the enum order Ready 0, Sleep 1, Offline 2, so only Ready and Sleep
// types pass it. Codes 3 (Busy) and 127 (Warning) are added by hand. For example, 2 is ready, 1 is
// not, and 3 is.
bool StatusPaser::isReadyStatus(int code)
{
    if (code == 3 || code == 127)
        return true;
    return GetStatusTypeForUI(code) < Offline;
}

// Gives the same answer as isReadyStatus for every code.
bool StatusPaser::isReadyStatusAlt(int code)
{
    return isReadyStatus(code);
}

// Every type except Offline counts as online, so Busy and Error codes are online; -1, 249 and 255
// are not.
bool StatusPaser::isOnline(int code)
{
    return GetStatusTypeForUI(code) != Offline;
}
