// The Chinese translation table as the program must ship it, and the keys
// that must stay without a translation; shared by the status-text and
// window tests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lume_test {

// (context, key) to text.
inline const std::map<std::pair<std::string, std::string>, std::string>& zh_cn_table()
{
    // Built once, on the first call, as a function-local static. Because the function is inline,
    // every test file that includes this header shares the one object. Keys are (context, source
    // key) pairs, so one key may carry different texts in different contexts. Texts must match
    // exactly, whitespace included: No_Paper's keeps a newline plus eight spaces. The prefix
    // entries end in "错误信息：" so the status tests can join them with a component's text.
    // TranslationSourceHoldsExactlyTheTable requires the .ts file to hold exactly these pairs.
    static const std::map<std::pair<std::string, std::string>, std::string> table = {
        {{"MainWindow", "ResStr_AppName"}, "Marlix打印状态监视器"},
        {{"MainWindow", "ResStr_Exit"}, "退出"},
        {{"MainWindow", "ResStr_Offline_net"},
         "无法获取打印机状态。\n请确认打印机是否开机；是否和电脑在同一个网络。"},
        {{"MainWindow", "ResStr_Offline_usb"},
         "无法获取打印机状态。\n请确认打印机是否开机；是否和电脑用USB线连接。"},
        {{"MainWindow", "Show"}, "显示主窗口"},
        {{"StatusPaser", "Auto Document Feeder is jammed."}, "自动进纸器卡纸"},
        {{"StatusPaser", "Auto Document Feeder's cover is open."}, "自动进纸器的盖子被打开"},
        {{"StatusPaser", "No_Paper"}, "缺纸\n        请抽出纸盒，放入或重新整理纸张。"},
        {{"StatusPaser", "ResStr_Beam_synchronize_error"}, "LD同步信号错误"},
        {{"StatusPaser", "ResStr_Bias_leak"}, "高压电源单元故障"},
        {{"StatusPaser", "ResStr_Busy"}, "工作中"},
        {{"StatusPaser", "ResStr_Copy_Cancelling"}, "复印取消中"},
        {{"StatusPaser", "ResStr_Copying"}, "复印中"},
        {{"StatusPaser", "ResStr_Cover_Open"}, "上盖或后门开启"},
        {{"StatusPaser", "ResStr_DMA_Error"}, "DMA错误"},
        {{"StatusPaser", "ResStr_DMA_Error_SCxxx"}, "请关闭打印机后重新启动：\n错误信息："},
        {{"StatusPaser", "ResStr_Duplex_Copy_Mode"}, "双面复印模式"},
        {{"StatusPaser", "ResStr_Error"}, "错误"},
        {{"StatusPaser", "ResStr_FW_Updating"}, "固件升级中"},
        {{"StatusPaser", "ResStr_Fan_Motor_error"}, "风扇故障"},
        {{"StatusPaser", "ResStr_Fuser_3times_jam_error"}, "定影单元连续发生3次卡纸故障"},
        {{"StatusPaser", "ResStr_Fuser_full_heater_error"}, "定影单元连续点灯故障"},
        {{"StatusPaser", "ResStr_Fuser_reload_error"}, "定影单元升温检测异常"},
        {{"StatusPaser", "ResStr_Fuser_thermistor_error"}, "定影单元温度传感器故障"},
        {{"StatusPaser", "ResStr_High_temperature_hard_check_error"}, "定影单元高温硬件检测异常"},
        {{"StatusPaser", "ResStr_High_temperature_soft_check_error"}, "定影单元高温软件检测异常"},
        {{"StatusPaser", "ResStr_ID_Card_Mode"}, "身份证复印模式"},
        {{"StatusPaser", "ResStr_Low_voltage_fuser_reload_error"}, "低电压状态时启动温度异常"},
        {{"StatusPaser", "ResStr_Machine_thermistor_error"}, "机内温度异常"},
        {{"StatusPaser", "ResStr_Main_Motor_error"}, "主马达故障"},
        {{"StatusPaser", "ResStr_NET_write_failed_during_scan_job_cancelling"},
         "扫描过程中通过网络传输的数据写入失败，扫描任务取消。"},
        {{"StatusPaser", "ResStr_OPC_End_ABC_Plus"},
         "OPC寿命已尽\n请更换新的感光鼓，然后点击高级设置的“复位感光鼓”按钮。"},
        {{"StatusPaser", "ResStr_OPC_Near_End"}, "OPC寿命将尽"},
        {{"StatusPaser", "ResStr_Offline"}, "离线"},
        {{"StatusPaser", "ResStr_Overheat"}, "过热"},
        {{"StatusPaser", "ResStr_PDL_Memory_Overflow"}, "PDL內存溢出! 按电源键清除此错误。"},
        {{"StatusPaser", "ResStr_Paper_Jam_Duplex_Entry_Sensor"},
         "双面入口处卡纸\n请打开并关闭上盖，尝试自动排纸。\n如果自动排纸失败，请打开上盖，取出耗"
         "材，或者打开后门，取出卡住的纸张。关闭上盖或后门将自动继续打印。"},
        {{"StatusPaser", "ResStr_Paper_Jam_Duplex_Nofeed"},
         "双面单元卡纸\n请打开并关闭上盖，尝试自动排纸。\n如果自动排纸失败，请先打开上盖，抽出纸"
         "盒，打开双面单元盖板，取出卡住的纸张；关闭双面单元盖板，放入纸盒，关闭上盖将自动继续打"
         "印。"},
        {{"StatusPaser", "ResStr_Paper_Jam__Exit"},
         "出纸处卡纸\n请打开并关闭上盖，尝试自动排纸。\n如果自动排纸失败，请打开上盖，取出耗材，"
         "或者打开后门，取出卡住的纸张。关闭上盖或后门将自动继续打印。"},
        {{"StatusPaser", "ResStr_Paper_Jam__Exit_NotReach"},
         "内部卡纸\n请打开并关闭上盖，尝试自动排纸。\n如果自动排纸失败，请打开上盖，取出耗材，或"
         "者打开后门，取出卡住的纸张。关闭上盖或后门将自动继续打印。"},
        {{"StatusPaser", "ResStr_Paper_Jam__Nofeed"},
         "缺纸或进纸异常\n请抽出纸盒，放入或整理纸张。\n如果有卡纸，可调整纸盒左右及后端挡板位置"
         "后轻按电源键重新开始打印；"},
        {{"StatusPaser", "ResStr_Paper_Jam__Paper_Remained"},
         "内部卡纸\n请打开并关闭上盖，尝试自动排纸。\n如果自动排纸失败，请打开上盖，取出耗材，或"
         "者打开后门，取出卡住的纸张。关闭上盖或后门将自动继续打印。"},
        {{"StatusPaser", "ResStr_Paper_Jam__Regist"},
         "进纸处卡纸\n请打开并关闭上盖，尝试自动排纸。\n如果自动排纸失败，请打开上盖，取出耗材，"
         "取出卡住的纸张。关闭上盖后将自动继续打印。"},
        {{"StatusPaser", "ResStr_Please_contact_customer_support__SCxxx"},
         "请联系客户服务中心：\n错误信息："},
        {{"StatusPaser", "ResStr_Polygon_Motor_lock_signal_error"}, "未获取多面镜马达稳定运行信号"},
        {{"StatusPaser", "ResStr_Polygon_Motor_off_timeout_error"}, "多面镜马达停止超时"},
        {{"StatusPaser", "ResStr_Polygon_Motor_on_timeout_error"}, "多面镜马达启动超时"},
        {{"StatusPaser", "ResStr_Print_Cancelling"}, "打印取消中"},
        {{"StatusPaser", "ResStr_Print_request_signal_doesnt_come"}, "PRREQ信号异常"},
        {{"StatusPaser", "ResStr_Processing"}, "处理中"},
        {{"StatusPaser", "ResStr_Ready"}, "待机"},
        {{"StatusPaser", "ResStr_Scan_Calibration_Error"}, "扫描单元马达故障"},
        {{"StatusPaser", "ResStr_Scan_Cancelling"}, "扫描取消中"},
        {{"StatusPaser", "ResStr_Scanner_Busy"}, "扫描仪忙"},
        {{"StatusPaser", "ResStr_Scanner_not_found_home_position"}, "扫描单元未找到初始位置"},
        {{"StatusPaser", "ResStr_Scanning"}, "扫描中"},
        {{"StatusPaser", "ResStr_Sleep"}, "休眠"},
        {{"StatusPaser", "ResStr_Toner_End_ABC_Plus"}, "墨粉空\n请更换新的墨粉盒。"},
        {{"StatusPaser", "ResStr_Toner_Near_End"}, "墨粉将空"},
        {{"StatusPaser", "ResStr_Touch_Panel_Error"}, "触摸屏故障"},
        {{"StatusPaser", "ResStr_Turn_card_over_to_copy_the_reverse_"},
         "把证件翻过来放在原处，或者放下一页原稿。然后合上盖板，按一下打印机触控面板开始键。"},
        {{"StatusPaser",
          "ResStr_Turn_off_the_printer__and_turn_it_on_again_Contact_customer_support_if_this_"
          "failure_is_repeated_SCxxx"},
         "请关闭打印机后重新启动。如果错误仍然存在，请联系客户服务中心：\n错误信息："},
        {{"StatusPaser", "ResStr_USB_write_failed_during_scan_job_cancelling"},
         "扫描过程中通过USB传输的数据写入失败，扫描任务取消。"},
        {{"StatusPaser", "ResStr_Waiting_2nd_pages_when_print_manual_duplex_job"},
         "手动双面打印中等待第二页"},
        {{"StatusPaser", "ResStr_WarmingUp"}, "预热中"},
        {{"StatusPaser", "ResStr_Wireless_Dongle_Config_Fail"}, "无线模块配置失败"},
        {{"StatusPaser", "ResStr_plate_action_error"}, "底板动作异常"},
    };
    // Returns a reference to the static, which lives until the program ends, so callers may keep
    // it. The map is ordered by context and then key, which is the order the translation test
    // walks it.
    return table;
}

// Keys the program looks up that must come back unchanged.
inline const std::vector<std::pair<std::string, std::string>>& keys_without_entry()
{
    // A vector, kept in the order listed; each pair must come back from
    // QCoreApplication::translate unchanged. The fuser sentences of codes 246 to 248 and
    // ResStr_Place_Next_Page therefore stay in English under the translator. The MainWindow
    // sources already written in Chinese come back as written, and "%1" and "%1%" keep their
    // placeholders intact.
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"StatusPaser", "ResStr_Place_Next_Page"},
        {"StatusPaser", "The fuser high temperature elect error is misreport"},
        {"StatusPaser", "The fuser temperature rise is fail to reach the standard"},
        {"StatusPaser", "The fuser temperature is not up to 45℃"},
        {"MainWindow", "%1"},
        {"MainWindow", "%1%"},
        {"MainWindow", "打印机状态监视器"},
        {"MainWindow", "开机启动"},
        {"MainWindow", "状态"},
        {"MainWindow", "打印机名称"},
        {"MainWindow", "墨粉"},
        {"MainWindow", "感光鼓"},
        // Keys of one context are not found under the other.
        {"MainWindow", "ResStr_Ready"},
        {"StatusPaser", "ResStr_Exit"},
    };
    // Same lifetime as zh_cn_table's reference. The last two pairs put keys that have entries
    // under the other context, so a lookup that ignored context would fail them.
    return keys;
}

}  // namespace lume_test
