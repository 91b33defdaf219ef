// The tray's decisions without a display: scripts of list entries, window
// shows, hides and hovers, black toner levels and timer ticks fed to a
// TrayModel as the window feeds them, and per tick the balloon and the hide
// it answers, with the log lines, the printer a balloon click picks and the
// icon after each step. Then the status frame's mapping of a record.
#include "app/ui/status_frame.h"
#include "app/ui/statuspaser.h"
#include "app/ui/tray_model.h"
#include "tests/app/ui/translations.h"
#include "tests/app/ui/ui_test_app.h"
#include "tests/app/ui/window_harness.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Found by the printer through the enum's namespace.
static void PrintTo(TrayModel::Icon icon, std::ostream* out)
{
    *out << (icon == TrayModel::Icon::Gray ? "gray" : "normal");
}

namespace {

using Kind = TrayModel::BalloonIcon;
using Icon = TrayModel::Icon;

// A std::string copy of TrayModel::Balloon, so expectations can be written as literals and gtest
// can compare and print them.
struct Balloon {
    std::string title;
    std::string text;
    Kind icon;
    // Display time in milliseconds: 5000 for the alert constants below, 3000 for recovery
    // balloons.
    int ms;
    // Needed for EXPECT_EQ on std::optional<Balloon>; all four fields must match.
    bool operator==(const Balloon& o) const
    {
        return title == o.title && text == o.text && icon == o.icon && ms == o.ms;
    }
};

// gtest finds this through argument-dependent lookup in this namespace. The kind is printed by
// indexing kinds with the icon's underlying value.
void PrintTo(const Balloon& b, std::ostream* out)
{
    static const char* const kinds[] = {"information", "warning", "critical"};
    *out << "{" << b.title << " | " << b.text << " | " << kinds[int(b.icon)] << " | " << b.ms
         << " ms}";
}

// Returns nullopt when the tick carries no balloon; otherwise the title and text are converted
// with toStdString.
std::optional<Balloon> balloonOf(const TrayModel::Tick& tick)
{
    if (!tick.balloon)
        return std::nullopt;
    const TrayModel::Balloon& b = *tick.balloon;
    return Balloon {b.title.toStdString(), b.text.toStdString(), b.icon, b.ms};
}

// What the window hands the model before the step's ticks, in order.
struct Input {
    // Hide has no model call. It only flips the hidden flag that the test passes to addListEntry
    // and tick, and that flag is how the model learns of it.
    enum What { List, Show, Hide, Hover, Toner } what;
    // Each pair is a printer name and its status code, fed in order.
    std::vector<std::pair<std::string, int>> entries {};  // List: name and status code
    // Black toner level, passed to showBlackToner.
    int level = 0;                                        // Toner
};

// Aggregate initialisation leaves level at 0.
Input list(std::vector<std::pair<std::string, int>> entries)
{
    return {Input::List, std::move(entries)};
}
Input toner(int level)
{
    return {Input::Toner, {}, level};
}
const Input kShow {Input::Show};
const Input kHide {Input::Hide};
const Input kHover {Input::Hover};

// `count` ticks that each answer the same.
struct Ticks {
    // Number of consecutive ticks that must each answer with the balloon and hide below.
    int count;
    std::optional<Balloon> balloon;
    // Whether each of those ticks must ask for the window to be hidden.
    bool hide;
};

// n ticks with no balloon and no hide request.
Ticks quiet(int n)
{
    return {n, std::nullopt, false};
}
// Exactly one tick, which must show b.
Ticks shows(const Balloon& b)
{
    return {1, b, false};
}
// n ticks that each ask for a hide, without a balloon.
Ticks hides(int n)
{
    return {n, std::nullopt, true};
}

// One batch of inputs, then its ticks, then checks of the log, printer and icon. The model's state
// carries over to the next step of the same script.
struct Step {
    const char* what;
    std::vector<Input> inputs;
    std::vector<Ticks> ticks;
    std::vector<std::string> log;   // every line the step logs, in order
    const char* printer = nullptr;  // a balloon click's printer after the step; null: not checked
    // Checked only when set; it is the icon after the step's inputs and ticks.
    std::optional<Icon> icon = std::nullopt;
};

struct Script {
    std::string what;
    std::vector<Step> steps;  // from a hidden window and a new model
};

// Tray texts of the codes they stand for: 127 gives a warning, while the jam, exit-jam, fan and
// DMA codes give critical balloons.
const Balloon tonerA {"A", "墨粉空，请更换新的墨粉盒。点击查看>>", Kind::Warning, 5000};
const Balloon jamB {"B", "缺纸或进纸异常，点击查看>>", Kind::Critical, 5000};
const Balloon jamA {"A", "缺纸或进纸异常，点击查看>>", Kind::Critical, 5000};
const Balloon jamC {"C", "缺纸或进纸异常，点击查看>>", Kind::Critical, 5000};
const Balloon exitJamA {"A", "出纸处卡纸，点击查看>>", Kind::Critical, 5000};
const Balloon exitJamB {"B", "出纸处卡纸，点击查看>>", Kind::Critical, 5000};
const Balloon fanB {"B", "风扇故障，点击查看>>", Kind::Critical, 5000};
const Balloon dmaA {"A", "DMA错误，点击查看>>", Kind::Critical, 5000};
// 129 is announced although it has no tray text, so its balloon carries an empty text.
const Balloon nearEndA {"A", "", Kind::Warning, 5000};
// A recovery balloon carries the printer name, a fixed text, the information icon and a shorter
// 3000 ms.
Balloon recovered(const char* name)
{
    return {name, "错误已恢复", Kind::Information, 3000};
}

std::vector<Script> scripts()
{
    // In the first step, B (189) and A (127) arrive new. A's balloon comes on the first tick
    // because the smaller name goes first, and B's comes on the seventh, after five quiet ticks.
    // The log shows the map lines in list order, then one status line per announced printer in
    // name order. A code already announced still takes its turn in the queue and becomes the
    // click's printer, but shows no balloon.
    std::vector<Script> all = {
        {"balloons and their pacing while hidden",
         {
             {"two new alerts: smaller name first, the other six ticks later",
              {list({{"B", 189}, {"A", 127}, {"C", 0}})},
              {shows(tonerA), quiet(5), shows(jamB)},
              {"tray add error map:B,189", "tray add error map:A,127", "tray:A status error:127",
               "tray:B status error:189"},
              "B"},
             // A code already announced is taken off the queue without a
             // balloon, and still becomes the click's printer.
             {"the same codes again: A's turn after the pause",
              {list({{"B", 189}, {"A", 127}})},
              {quiet(6)},
              {"tray add error map:B,189", "tray add error map:A,127"},
              "A"},
             {"then B's, the next tick, without a pause", {}, {quiet(2)}, {}, "B"},
             {"A recovers: recovery balloon, then three ticks of pause",
              {list({{"A", 0}, {"B", 189}})},
              {shows(recovered("A")), quiet(4)},
              {"tray add error map:A,0", "tray add error map:B,189", "tray:A status recover"},
              "B"},
             {"a recovered printer stays quiet; B changes to another alert",
              {list({{"A", 0}, {"B", 192}})},
              {shows(exitJamB), quiet(1)},
              {"tray add error map:B,192", "tray:B status error:192"},
              "B"},
             {"B unread: no recovery balloon (the pause runs out)",
              {list({{"B", -1}})},
              {quiet(6)},
              {}},
             {"the same alert after that is new again",
              {list({{"B", 192}})},
              {shows(exitJamB)},
              {"tray add error map:B,192", "tray:B status error:192"}},
             {"240 to 242 drop the announcement too", {list({{"B", 241}})}, {quiet(6)}, {}},
             {"then code 213",
              {list({{"B", 213}})},
              {shows(fanB)},
              {"tray add error map:B,213", "tray:B status error:213"}},
             {"129 is announced with an empty text, after the pause",
              {list({{"A", 129}})},
              {quiet(5), shows(nearEndA)},
              {"tray add error map:A,129", "tray:A status error:129"},
              "A"},
             {"201 has a text but is not announced: only A's recovery",
              {list({{"A", 201}, {"C", 201}})},
              {quiet(5), shows(recovered("A")), quiet(1)},
              {"tray add error map:A,0", "tray:A status recover"},
              "A"},
             // The map line carries the name field's bytes as they are; the
             // balloon line the name as text.
             {"a name that is not UTF-8",
              {list({{"N\xff", 189}})},
              {quiet(2),
               shows({"N\xef\xbf\xbd", "缺纸或进纸异常，点击查看>>", Kind::Critical, 5000})},
              {"tray add error map:N\xff,189", "tray:N\xef\xbf\xbd status error:189"}},
         }},

        {"what a visible window sees is not announced",
         {
             {"an alert while visible", {kShow, list({{"A", 189}})}, {quiet(8)}, {}, ""},
             {"after hiding: taken off the queue without a balloon", {kHide}, {quiet(3)}, {}, "A"},
             {"and in the next list too",
              {list({{"A", 189}})},
              {quiet(1)},
              {"tray add error map:A,189"}},
             {"recovered while visible: nothing at once",
              {kShow, list({{"A", 0}}), kHide},
              {quiet(1)},
              {}},
             {"the recovery balloon comes with the first list after hiding",
              {list({{"A", 0}})},
              {shows(recovered("A"))},
              {"tray add error map:A,0", "tray:A status recover"}},
             {"showing the window ends the pause",
              {kShow, kHide, list({{"B", 189}})},
              {shows(jamB)},
              {"tray add error map:B,189", "tray:B status error:189"}},
             {"showing the window drops waiting balloons",
              {list({{"A", 192}}), kShow, kHide},
              {quiet(8)},
              {"tray add error map:A,192"}},
             {"a dropped alert is announced with the next list",
              {list({{"A", 192}})},
              {shows(exitJamA)},
              {"tray add error map:A,192", "tray:A status error:192"}},
         }},

        {"the auto-hide countdown",
         {
             {"shown: up for 60 ticks, hidden at the 61st", {kShow}, {quiet(60), hides(1)}, {}},
             {"ticks while hidden keep asking", {}, {hides(2)}, {}},
             {"shown again: the countdown starts anew", {kShow}, {quiet(50)}, {}},
             {"hovering restarts it", {kHover}, {quiet(60), hides(1)}, {}},
             {"an alert seen while visible keeps the window up",
              {kShow, list({{"A", 212}, {"B", 0}})},
              {quiet(100)},
              {}},
             {"until a list clears it", {list({{"A", 0}, {"B", 0}})}, {hides(1)}, {}},
             {"no recovery balloon without a list while hidden", {}, {hides(3)}, {}},
             {"a waiting alert holds the hide back while its balloon shows",
              {list({{"C", 189}})},
              {shows(jamC), hides(1)},
              {"tray add error map:C,189", "tray:C status error:189"},
              "C"},
         }},

        {"the tray icon follows the black toner level of the status frame",
         {
             {"gray from the start", {}, {}, {}, "", Icon::Gray},
             {"11", {toner(11)}, {}, {}, nullptr, Icon::Normal},
             {"10", {toner(10)}, {}, {}, nullptr, Icon::Gray},
             {"127", {toner(127)}, {}, {}, nullptr, Icon::Normal},
             {"unread", {toner(-1)}, {}, {}, nullptr, Icon::Gray},
             {"12", {toner(12)}, {}, {}, nullptr, Icon::Normal},
             {"0", {toner(0)}, {}, {}, nullptr, Icon::Gray},
             {"alerts and ticks leave it alone",
              {toner(50), list({{"A", 189}})},
              {shows(jamA), quiet(6)},
              {"tray add error map:A,189", "tray:A status error:189"},
              "A",
              Icon::Normal},
         }},
    };

    // What ends an announced alert while hidden: a recovery balloon, a new
    // alert, or (unread, 240 to 242) a silent drop after which the same
    // alert is announced again.
    const struct {
        // Code that follows alert 189 for printer A.
        int code;
        // Balloon expected on the ending tick; none for a silent drop.
        std::optional<Balloon> balloon;
        // Whether 189 counts as unannounced afterwards, and so shows at once with the next list.
        bool dropped;
    } endings[] = {
        {-1, std::nullopt, true},     {240, std::nullopt, true},    {241, std::nullopt, true},
        {242, std::nullopt, true},    {0, recovered("A"), false},   {239, dmaA, false},
        {243, recovered("A"), false}, {201, recovered("A"), false}, {255, recovered("A"), false},
        {-2, recovered("A"), false},
    };
    // Each ending becomes a three-step script: the alert, its ending, then the same alert again.
    for (const auto& e : endings) {
        const std::string code = std::to_string(e.code);
        // The click's printer stays A after the ending in every case.
        Step end {"the ending code", {list({{"A", e.code}})}, {}, {}, "A"};
        if (e.balloon) {
            end.ticks = {shows(*e.balloon)};
            // An information balloon is a recovery: the map line records 0 and the status line
            // says recover, so 255 logs "tray add error map:A,0". An alert such as 239 logs its
            // own code in both lines.
            const bool alert = e.balloon->icon != Kind::Information;
            end.log = {"tray add error map:A," + std::string(alert ? code : "0"),
                       alert ? "tray:A status error:" + code : "tray:A status recover"};
        } else {
            // A silent drop: one quiet tick and no log lines.
            end.ticks = {quiet(1)};
        }
        Step again {"the first alert again",
                    {list({{"A", 189}})},
                    {shows(jamA)},
                    {"tray add error map:A,189", "tray:A status error:189"}};
        // After a recovery balloon, three quiet ticks pass before 189 shows. After 239's alert
        // balloon, five pass, the same six-tick spacing as between the two alerts of the first
        // script.
        if (!e.dropped) {
            // Recovered or replaced: a pause first, then the alert is new.
            again.ticks = {quiet(e.code == 239 ? 5 : 3), shows(jamA)};
        }
        // Named by the ending code, so a failure points at its case.
        all.push_back({"alert 189 ended by " + code,
                       {{"the alert",
                         {list({{"A", 189}})},
                         {shows(jamA), quiet(5)},
                         {"tray add error map:A,189", "tray:A status error:189"}},
                        end,
                        again}});
    }
    return all;
}

// Each line ends in a newline. An empty list gives "", so a step expecting no log demands that
// nothing was logged.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

TEST(TrayModelTest, ScriptsOfListsEventsAndTicks)
{
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.what);
        // A fresh model per script, so no state carries over between scripts.
        TrayModel model;
        // Mirrors the window's visibility; each input and tick passes it to the model.
        bool hidden = true;  // the window starts hidden
        for (const Step& step : script.steps) {
            SCOPED_TRACE(step.what);
            // Log lines are collected from here on, so a step's expected log excludes earlier
            // steps.
            lume_test::LogMark mark;
            for (const Input& in : step.inputs) {
                switch (in.what) {
                case Input::List:
                    // The hidden flag at the moment of the call goes with every entry. Per the
                    // visible-window script, entries added while visible are never announced.
                    for (const auto& [name, code] : in.entries)
                        model.addListEntry(QByteArray::fromStdString(name), code, hidden);
                    break;
                case Input::Show:
                    hidden = false;
                    // Per the scripts, showing the window ends the pause, drops waiting balloons
                    // and restarts the auto-hide countdown.
                    model.windowShown();
                    break;
                case Input::Hide:
                    // The model is told nothing here; only later calls see the new flag.
                    hidden = true;
                    break;
                case Input::Hover:
                    model.hoverMoved();
                    break;
                case Input::Toner: {
                    // The returned icon must equal icon(). Per the toner script, levels of 10 and
                    // below, and -1 for unread, give gray.
                    const Icon shown = model.showBlackToner(in.level);
                    EXPECT_EQ(shown, model.icon());
                    break;
                }
                }
            }
            // Numbers ticks across the whole step, so the trace names the failing tick.
            int n = 0;
            for (const Ticks& want : step.ticks) {
                for (int i = 0; i < want.count; ++i) {
                    SCOPED_TRACE("tick " + std::to_string(++n));
                    const TrayModel::Tick got = model.tick(hidden);
                    EXPECT_EQ(got.hide, want.hide);
                    EXPECT_EQ(balloonOf(got), want.balloon);
                    // A granted hide keeps the window hidden for later ticks; only a Show input
                    // makes it visible again.
                    hidden = hidden || got.hide;
                }
            }
            EXPECT_EQ(mark.since(), joined(step.log));
            // nullptr skips the check, while "" demands an empty printer.
            if (step.printer) {
                EXPECT_EQ(model.balloonPrinter().toStdString(), step.printer);
            }
            if (step.icon) {
                EXPECT_EQ(model.icon(), *step.icon);
            }
        }
    }
}

TEST(TrayModelTest, StatusFrameOfARecord)
{
    lume_test::test_app();
    lume_test::InstalledTranslator translator;
    ASSERT_TRUE(translator.loaded());
    // at() throws for a pair missing from the table, so each text used here must have an entry.
    auto zh = [](const char* context, const char* key) {
        return lume_test::zh_cn_table().at({context, key});
    };
    const std::string offlineUsb = zh("MainWindow", "ResStr_Offline_usb");
    const std::string offlineNet = zh("MainWindow", "ResStr_Offline_net");
    const std::string jam = zh("StatusPaser", "ResStr_Paper_Jam__Nofeed");
    const struct {
        int code;
        const char* uri;
        bool update;
        int type;
        std::string text;
    } cases[] = {
        {189, "socket://127.0.0.70:9100", true, StatusPaser::Error, jam},
        {250, "usb://Marlix/LP2200", true, StatusPaser::Busy, "工作中"},
        {1, "usb://Marlix/LP2200", true, StatusPaser::Busy, "工作中"},
        {251, "usb://Marlix/LP2200", true, StatusPaser::Busy, "扫描中"},
        {106, "usb://Marlix/LP2200", true, StatusPaser::Busy, "扫描中"},
        {249, "usb://Marlix/LP2200", false, 0, ""},
        {127, "socket://h", true, StatusPaser::Warning,
         zh("StatusPaser", "ResStr_Toner_End_ABC_Plus")},
        {255, "usb://Marlix/LP2200", true, StatusPaser::Offline, offlineUsb},
        {255, "ippusb://Marlix/LP2200", true, StatusPaser::Offline, offlineUsb},
        {255, "IPPUSB://Marlix/LP2200", true, StatusPaser::Offline, offlineNet},
        {255, "socket://127.0.0.70:9100", true, StatusPaser::Offline, offlineNet},
        {255, "usb:/x", true, StatusPaser::Offline, offlineNet},
        {255, "", true, StatusPaser::Offline, offlineNet},
        {97, "usb://x", true, StatusPaser::Busy, ""},
        {222, "usb://x", true, StatusPaser::Error, ""},
        {0, "usb://x", true, StatusPaser::Ready, "待机"},
        {-1, "usb://x", true, StatusPaser::Offline, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.uri);
        // A fresh printer per case; only its frame status and URI vary.
        lume_test::Printer p {"cur", 0};
        p.frameStatus = c.code;
        p.uri = c.uri;
        // Maps the record to the update flag, type and text checked below.
        const StatusFrameView view = statusFrameView(lume_test::record(p));
        EXPECT_EQ(view.update, c.update);
        // Type and text are checked only when the view updates.
        if (!c.update)
            continue;
        EXPECT_EQ(view.type, c.type);
        EXPECT_EQ(view.text.toStdString(), c.text);
    }
}
