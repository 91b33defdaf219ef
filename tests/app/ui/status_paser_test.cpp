// Status types and texts over every status code, with and without the
// program's Chinese translation table installed, and the translation table
// itself entry by entry.
#include "app/ui/statuspaser.h"
#include "status/records/status_codes.h"
#include "tests/app/ui/translations.h"
#include "tests/app/ui/ui_test_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Wrapper over lume_test::test_app(). It runs first in each test here that installs a translator
// or checks texts. The two tests that only check code ranges and the usb_error globals do without
// it.
void app()
{
    lume_test::test_app();
}

// Both ends are inclusive, so {5, 6} covers codes 5 and 6, and a single code is written {c, c}.
// Each list here keeps first <= last, because a reversed pair would cover nothing.
struct Range {
    int first, last;
};

// Device codes by status type; together they must cover 0 to 248 once.
const std::map<int, std::vector<Range>> kTypes = {
    {0, {{0, 0}, {100, 101}, {128, 129}, {134, 134}}},
    {1, {{2, 2}}},
    {3, {{127, 127}, {198, 198}, {224, 224}, {234, 234}}},
    {4, {{1, 1}, {3, 4}, {7, 7}, {96, 99}, {106, 109}, {133, 133}, {199, 200}}},
    {5,
     {{186, 195},
      {197, 197},
      {201, 201},
      {204, 207},
      {209, 223},
      {225, 225},
      {227, 229},
      {232, 233},
      {239, 239},
      {246, 248}}},
    {2,
     {{5, 6},
      {8, 95},
      {102, 105},
      {110, 126},
      {130, 132},
      {135, 185},
      {196, 196},
      {202, 203},
      {208, 208},
      {226, 226},
      {230, 231},
      {235, 238},
      {240, 245}}},
};

// Key of the restart-or-contact prefix; the two literals join into the one key the translation
// table holds. Its translation ends in "错误信息：", so the prefix followed by a component key reads as
// one sentence. For example, 205 gives the prefix text plus "多面镜马达启动超时".
const char* const kRestart = "ResStr_Turn_off_the_printer__and_turn_it_on_again_Contact_customer_"
                             "support_if_this_failure_is_repeated_SCxxx";
// Prefix key for the fuser faults 214 to 219, which ask only for customer support. Like the
// restart prefix, its text ends in a colon that the following component completes.
const char* const kSupport = "ResStr_Please_contact_customer_support__SCxxx";

// The frame message of a code: translated keys joined, or one literal.
struct Message {
    // Looked up one by one in the StatusPaser context and concatenated with no separator, so a
    // prefix key must come first and the component key second.
    std::vector<std::string> keys;
    // When non-empty it wins over keys and is returned untranslated, so 197 and 201 read the same
    // with or without the translator.
    std::string literal;
};

// Builds the expected getErrorMsg text per code. A code not in the map, such as 5, 97 or 222,
// expects an empty string.
std::map<int, Message> frame_messages()
{
    std::map<int, Message> m;
    // Gives each listed code the same keys. A code assigned twice would keep the later message; no
    // code here is assigned twice.
    auto key = [&](std::initializer_list<int> codes, std::vector<std::string> keys) {
        for (int c : codes)
            m[c] = Message {keys, {}};
    };
    key({0}, {"ResStr_Ready"});
    key({1}, {"ResStr_Busy"});
    key({2}, {"ResStr_Sleep"});
    key({3}, {"ResStr_WarmingUp"});
    key({4}, {"ResStr_Print_Cancelling"});
    key({7}, {"ResStr_Processing"});
    // 96 and 98 share the copying text. 97 is left out because its text depends on the sub-code,
    // which SubCodesOfCode97 checks.
    key({96, 98}, {"ResStr_Copying"});
    key({99}, {"ResStr_Copy_Cancelling"});
    key({100}, {"ResStr_ID_Card_Mode"});
    key({101}, {"ResStr_Duplex_Copy_Mode"});
    key({106, 107}, {"ResStr_Scanning"});
    key({108}, {"ResStr_Scan_Cancelling"});
    key({109}, {"ResStr_Scanner_Busy"});
    // Three codes share the toner-end text, although 128 is type 0 while 127 and 198 are type 3.
    key({127, 128, 198}, {"ResStr_Toner_End_ABC_Plus"});
    key({129}, {"ResStr_Toner_Near_End"});
    key({133}, {"ResStr_Waiting_2nd_pages_when_print_manual_duplex_job"});
    key({134}, {"ResStr_OPC_Near_End"});
    key({186}, {"ResStr_Paper_Jam_Duplex_Entry_Sensor"});
    key({187}, {"ResStr_Paper_Jam_Duplex_Nofeed"});
    key({188}, {"ResStr_Paper_Jam__Paper_Remained"});
    key({189}, {"ResStr_Paper_Jam__Nofeed"});
    key({190}, {"ResStr_Paper_Jam__Regist"});
    key({191}, {"ResStr_Paper_Jam__Exit_NotReach"});
    key({192}, {"ResStr_Paper_Jam__Exit"});
    key({193}, {"ResStr_Cover_Open"});
    key({194}, {"ResStr_PDL_Memory_Overflow"});
    // This key lacks the ResStr_ prefix but still has a table entry, whose text keeps a newline
    // followed by eight spaces.
    key({195}, {"No_Paper"});
    m[197] = Message {{}, "没有墨粉盒"};
    key({199}, {"ResStr_FW_Updating"});
    key({200}, {"ResStr_Overheat"});
    m[201] = Message {{}, "墨粉盒不匹配\n请更换对应型号的墨粉盒。"};
    key({204}, {"ResStr_OPC_End_ABC_Plus"});
    // A two-key message: the restart prefix, then the component's own key. Each key is translated
    // separately and then joined.
    key({205}, {kRestart, "ResStr_Polygon_Motor_on_timeout_error"});
    key({206}, {kRestart, "ResStr_Polygon_Motor_off_timeout_error"});
    key({207}, {kRestart, "ResStr_Polygon_Motor_lock_signal_error"});
    key({209}, {kRestart, "ResStr_Beam_synchronize_error"});
    key({210}, {kRestart, "ResStr_Bias_leak"});
    key({211}, {kRestart, "ResStr_plate_action_error"});
    key({212}, {kRestart, "ResStr_Main_Motor_error"});
    key({213}, {kRestart, "ResStr_Fan_Motor_error"});
    key({214}, {kSupport, "ResStr_Fuser_thermistor_error"});
    key({215}, {kSupport, "ResStr_Fuser_reload_error"});
    key({216}, {kSupport, "ResStr_High_temperature_soft_check_error"});
    key({217}, {kSupport, "ResStr_High_temperature_hard_check_error"});
    key({218}, {kSupport, "ResStr_Fuser_full_heater_error"});
    key({219}, {kSupport, "ResStr_Fuser_3times_jam_error"});
    key({220}, {kRestart, "ResStr_Low_voltage_fuser_reload_error"});
    key({221}, {kRestart, "ResStr_Machine_thermistor_error"});
    key({223}, {kRestart, "ResStr_Print_request_signal_doesnt_come"});
    // English sentences used as keys. 224 and 227 have table entries, while 246 to 248 are listed
    // in keys_without_entry and so stay in English even with the translator.
    key({224}, {"Auto Document Feeder's cover is open."});
    key({225}, {"ResStr_USB_write_failed_during_scan_job_cancelling"});
    key({227}, {"Auto Document Feeder is jammed."});
    key({228}, {"ResStr_NET_write_failed_during_scan_job_cancelling"});
    key({229}, {kRestart, "ResStr_Scanner_not_found_home_position"});
    key({232}, {kRestart, "ResStr_Wireless_Dongle_Config_Fail"});
    key({233}, {kRestart, "ResStr_Scan_Calibration_Error"});
    key({234}, {kRestart, "ResStr_Touch_Panel_Error"});
    // 239 uses its own prefix key, whose translation asks only for a restart, instead of kRestart.
    key({239}, {"ResStr_DMA_Error_SCxxx", "ResStr_DMA_Error"});
    key({246}, {"The fuser high temperature elect error is misreport"});
    key({247}, {"The fuser temperature rise is fail to reach the standard"});
    key({248}, {"The fuser temperature is not up to 45℃"});
    return m;
}

// Expected getTrayMsg text per code, compared as is in both translation modes; an absent code
// expects "". 222 has a tray text but no frame message.
const std::map<int, std::string> kTrayTexts = {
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

// Codes for which isAutoShow must be true. They differ from kTrayTexts: 129 is announced without a
// tray text, while 201 has a tray text and is not announced. 222 falls inside 209 to 223.
const std::vector<Range> kAnnounced = {{127, 127}, {129, 129}, {186, 192}, {197, 198}, {204, 207},
                                       {209, 223}, {225, 225}, {228, 229}, {232, 234}, {239, 239}};

// Linear scan over inclusive ranges. An empty list, or a code outside every range, gives false.
bool in(const std::vector<Range>& ranges, int code)
{
    for (const Range& r : ranges)
        if (code >= r.first && code <= r.last)
            return true;
    return false;
}

// The expected type of a code after start-up (250 and 251 busy).
int expected_type(int code)
{
    // Checked before the ranges because 250 and 251 lie beyond 0 to 248.
    // ProgramCodesFollowTheGlobals shows they count as busy only while usb_error_printing and
    // usb_error_scanning hold those values.
    if (code == 250 || code == 251)
        return 4;
    // The ranges are disjoint, as TypeListsCoverEveryDeviceCodeOnce checks, so the map's iteration
    // order cannot change the answer.
    for (const auto& [type, ranges] : kTypes)
        if (in(ranges, code))
            return type;
    // Everything else is type 2, the one type isOnline reports as offline. That covers negatives,
    // 249, 252 to 256 and the int extremes; for example, -1 gives 2.
    return 2;
}

// Mimics QCoreApplication::translate. Without the translator it returns the key itself. With it,
// the result is the table's text, or the key again when the pair has no entry;
// ResStr_Place_Next_Page, for example, has none and stays as it is.
std::string lookup(bool translated, const std::string& context, const std::string& key)
{
    if (!translated)
        return key;
    auto it = lume_test::zh_cn_table().find({context, key});
    return it == lume_test::zh_cn_table().end() ? key : it->second;
}

// Expected GetStatusTypeString text per type. Type 3 shares the Ready key with type 0, so code 127
// reads "待机" when translated.
std::string state_word(bool translated, int type)
{
    static const std::map<int, std::string> keys = {{0, "ResStr_Ready"},
                                                    {1, "ResStr_Sleep"},
                                                    {3, "ResStr_Ready"},
                                                    {4, "ResStr_Busy"},
                                                    {5, "ResStr_Error"}};
    auto it = keys.find(type);
    // Type 2, and any type not listed, falls back to the Offline key.
    return lookup(translated, "StatusPaser", it == keys.end() ? "ResStr_Offline" : it->second);
}

std::string frame_message(bool translated, int code)
{
    static const std::map<int, Message> messages = frame_messages();
    auto it = messages.find(code);
    // A code without a message expects an empty string, not a key.
    if (it == messages.end())
        return {};
    if (!it->second.literal.empty())
        return it->second.literal;
    std::string text;
    // With the translator, 205 gives the prefix text ending "错误信息：" followed by "多面镜马达启动超时".
    // Without it, the two raw keys run together.
    for (const std::string& k : it->second.keys)
        text += lookup(translated, "StatusPaser", k);
    return text;
}

// Yields 266 codes. -1 through 256 covers every device code, the program codes 250 and 251, and
// the unknown 249 and 252 to 256. The eight extra values probe the edges of int.
std::vector<int> every_code()
{
    std::vector<int> codes = {INT_MIN, INT_MIN + 1, -1000, -2, INT_MAX - 1, INT_MAX, 1000, 65535};
    for (int c = -1; c <= 256; ++c)
        codes.push_back(c);
    return codes;
}

// toStdString gives UTF-8, so Chinese expectations compare byte for byte with this file's
// literals.
std::string s(const QString& q)
{
    return q.toStdString();
}

// Runs every status query over every code and takes each expectation from the tables above. The
// translated argument picks whether the expected texts are translated.
void check_every_code(bool translated)
{
    for (int code : every_code()) {
        // Labels each failure with its code, since one loop covers all 266 codes.
        SCOPED_TRACE("code " + std::to_string(code));
        const int type = expected_type(code);
        EXPECT_EQ(StatusPaser::GetStatusTypeForUI(code), type);
        // The parser's own type is fed back in. The string must still match the expected type's
        // word, so type and text are checked together.
        EXPECT_EQ(s(StatusPaser::GetStatusTypeString(StatusPaser::GetStatusTypeForUI(code))),
                  state_word(translated, type));
        const std::string message = frame_message(translated, code);
        // With sub-code 0, the flag must not change any text. 97 expects "" here, matching its
        // sub-code 0 case in SubCodesOfCode97.
        EXPECT_EQ(s(StatusPaser::getErrorMsg(code, 0, false)), message);
        EXPECT_EQ(s(StatusPaser::getErrorMsg(code, 0, true)), message);
        auto tray = kTrayTexts.find(code);
        EXPECT_EQ(s(StatusPaser::getTrayMsg(code)), tray == kTrayTexts.end() ? "" : tray->second);
        // For example, 201 has a tray text but must not auto-show.
        EXPECT_EQ(StatusPaser::isAutoShow(code), in(kAnnounced, code));
        // Ready means type 0 or 1, plus code 3 (type 4) and code 127 (type 3). So 128 (type 0) is
        // ready, while 198 (type 3) and 4 (type 4) are not.
        const bool ready = code == 3 || code == 127 || type < 2;
        EXPECT_EQ(StatusPaser::isReadyStatus(code), ready);
        EXPECT_EQ(StatusPaser::isReadyStatusAlt(code), ready);
        // For example, 5 is type 2 and offline, and 250 is type 4 and online.
        EXPECT_EQ(StatusPaser::isOnline(code), type != 2);
    }
}

}  // namespace

TEST(StatusPaserTest, TypeListsCoverEveryDeviceCodeOnce)
{
    // One counter per device code 0 to 248. at() throws for a range reaching past 248 or below 0,
    // so the test fails instead of writing outside the vector.
    std::vector<int> seen(249, 0);
    for (const auto& [type, ranges] : kTypes)
        for (const Range& r : ranges)
            for (int c = r.first; c <= r.last; ++c)
                seen.at(size_t(c))++;
    // A count of 0 marks a code no list covers; a count of 2 marks a code covered twice.
    for (int c = 0; c < 249; ++c)
        EXPECT_EQ(seen[size_t(c)], 1) << "code " << c;
    // Pins the tray table's size. check_every_code takes its expectations from this same table, so
    // it would not notice an entry added or dropped.
    EXPECT_EQ(kTrayTexts.size(), 37u);
}

TEST(StatusPaserTest, EveryCodeWithoutTranslatorGivesTheKeys)
{
    // This test installs no translator, so every expected text is a raw key or a literal.
    app();
    check_every_code(false);
}

TEST(StatusPaserTest, EveryCodeWithTheProgramsTranslator)
{
    app();
    // Kept in scope for the whole test. loaded() is asserted first because every later expectation
    // assumes translated text.
    lume_test::InstalledTranslator t;
    ASSERT_TRUE(t.loaded());
    check_every_code(true);
    // Spot checks of whole texts as the user reads them.
    EXPECT_EQ(s(StatusPaser::getErrorMsg(205, 0, false)),
              "请关闭打印机后重新启动。如果错误仍然存在，请联系客户服务中心：\n错误信息：多面镜马达"
              "启动超时");
    // 239's own prefix asks only for a restart, unlike kRestart's text.
    EXPECT_EQ(s(StatusPaser::getErrorMsg(239, 0, false)),
              "请关闭打印机后重新启动：\n错误信息：DMA错误");
    // Type 3 reads as Ready, the same word as type 0.
    EXPECT_EQ(s(StatusPaser::GetStatusTypeString(3)), "待机");
}

// The program codes are compared with the process-wide values, not with
// fixed numbers.
TEST(StatusPaserTest, ProgramCodesFollowTheGlobals)
{
    // Saved here and restored at the end. Every check is EXPECT rather than ASSERT, so the restore
    // runs even after a failure and later tests see the start-up values.
    const int printing = usb_error_printing, scanning = usb_error_scanning;
    // 77 and 78 are type 2 device codes in kTypes. Once they become the program codes, they count
    // as busy.
    usb_error_printing = 77;
    usb_error_scanning = 78;
    EXPECT_EQ(StatusPaser::GetStatusTypeForUI(77), 4);
    EXPECT_EQ(StatusPaser::GetStatusTypeForUI(78), 4);
    // With the globals moved, 250 and 251 are ordinary unknown codes and fall to type 2.
    EXPECT_EQ(StatusPaser::GetStatusTypeForUI(250), 2);
    EXPECT_EQ(StatusPaser::GetStatusTypeForUI(251), 2);
    EXPECT_TRUE(StatusPaser::isOnline(77));
    EXPECT_FALSE(StatusPaser::isOnline(251));
    usb_error_printing = printing;
    usb_error_scanning = scanning;
}

TEST(StatusPaserTest, SubCodesOfCode97)
{
    app();
    lume_test::InstalledTranslator t;
    ASSERT_TRUE(t.loaded());
    // The translation of ResStr_Turn_card_over_to_copy_the_reverse_, which sub-code 8 must give.
    const std::string turn
        = "把证件翻过来放在原处，或者放下一页原稿。然后合上盖板，按一下打印机触控面板开始键。";
    const struct {
        int sub;
        std::string text;
    } cases[] = {
        {8, turn},
        {7, "ResStr_Place_Next_Page"},
        {2, "ResStr_Place_Next_Page"},
        {0, ""},
        {1, ""},
        {3, ""},
        {6, ""},
        {9, ""},
        {-1, ""},
        {INT_MAX, ""},
    };
    // Only 8, 7 and 2 give text. 7 and 2 give ResStr_Place_Next_Page unchanged, since that key has
    // no entry. Every other sub-code, including -1 and INT_MAX, gives "".
    for (const auto& c : cases) {
        // Both flag values must give the same text.
        for (bool flag : {false, true}) {
            EXPECT_EQ(s(StatusPaser::getErrorMsg(97, c.sub, flag)), c.text)
                << "sub-code " << c.sub << " flag " << flag;
        }
    }
    // Other codes ignore the sub-code.
    EXPECT_EQ(s(StatusPaser::getErrorMsg(96, 8, false)), "复印中");
    // 5 has no message, so sub-code 8 does not make it show 97's text.
    EXPECT_EQ(s(StatusPaser::getErrorMsg(5, 8, true)), "");
}

TEST(StatusPaserTest, EveryTranslationEntryAndTheKeysWithoutOne)
{
    app();
    lume_test::InstalledTranslator t;
    ASSERT_TRUE(t.loaded());
    // Pins the entry count, which the loop below would not check on its own.
    EXPECT_EQ(lume_test::zh_cn_table().size(), 67u);
    for (const auto& [where, text] : lume_test::zh_cn_table()) {
        // Each entry must come back from QCoreApplication::translate under its own context.
        EXPECT_EQ(s(QCoreApplication::translate(where.first.c_str(), where.second.c_str())), text)
            << where.first << " / " << where.second;
    }
    // Keys with no entry must come back as the key itself, including keys that do have an entry in
    // the other context.
    for (const auto& [context, key] : lume_test::keys_without_entry()) {
        EXPECT_EQ(s(QCoreApplication::translate(context.c_str(), key.c_str())), key)
            << context << " / " << key;
    }
}

// The source file holds exactly the table: one finished translation per
// message, no comments, no plural forms, nothing more and nothing less.
TEST(StatusPaserTest, TranslationSourceHoldsExactlyTheTable)
{
    // LUME_SOURCE_DIR is joined to the rest of the path by literal concatenation, so it must
    // expand to a string literal.
    QFile file(QStringLiteral(LUME_SOURCE_DIR "/app/resources/wex.zh_CN.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::map<std::pair<std::string, std::string>, std::string> found;
    std::string context, source, translation, language;
    int messages = 0, translations = 0;
    // Walks the XML stream once, reacting only to start elements. readElementText consumes each
    // element's whole text.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("TS")) {
            // The root element's language attribute, checked against zh_CN after the loop.
            language = s(xml.attributes().value(QStringLiteral("language")).toString());
        } else if (name == QLatin1String("name")) {
            // The context name applies to every following message until the next name element.
            context = s(xml.readElementText());
        } else if (name == QLatin1String("message")) {
            ++messages;
            // A numerus attribute would mark a plural-form message.
            EXPECT_FALSE(xml.attributes().hasAttribute(QStringLiteral("numerus")));
        } else if (name == QLatin1String("source")) {
            // Kept as the key for the next translation and as the label on failures.
            source = s(xml.readElementText());
        } else if (name == QLatin1String("comment")) {
            // A comment element may appear only if it is empty.
            EXPECT_EQ(s(xml.readElementText()), "") << source;
        } else if (name == QLatin1String("translation")) {
            ++translations;
            // Qt Linguist marks unfinished or obsolete translations with a type attribute; a
            // finished one has none.
            EXPECT_FALSE(xml.attributes().hasAttribute(QStringLiteral("type"))) << source;
            translation = s(xml.readElementText());
            // insert returns false for a repeated context and source pair, so duplicates fail
            // here.
            EXPECT_TRUE(found.insert({{context, source}, translation}).second) << source;
        }
    }
    // A parse error also ends the loop through atEnd, so it is checked after the loop.
    EXPECT_FALSE(xml.hasError()) << s(xml.errorString());
    EXPECT_EQ(language, "zh_CN");
    // Equal counts of messages and translations, together with the map comparison below, leave
    // exactly one translation per message.
    EXPECT_EQ(messages, 67);
    EXPECT_EQ(translations, 67);
    EXPECT_EQ(found, lume_test::zh_cn_table());
}
