// Job options from a real PPD file and from the filter's option text.
#include "filter/print_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The PPD is read from the source tree, so the test needs no installed queue.
const std::string test_ppd = std::string(LUME_SOURCE_DIR) + "/tests/filter/data/options.ppd";

// Sets or clears $PPD for one test and restores it afterwards.
class PpdEnv {
public:
    explicit PpdEnv(const char* path)
    {
        // The old value is copied into a string, because setenv may invalidate the pointer that
        // getenv returned.
        const char* old = std::getenv("PPD");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        // A null path unsets PPD, so the test sees no PPD at all.
        if (path)
            setenv("PPD", path, 1);
        else
            unsetenv("PPD");
    }
    ~PpdEnv()
    {
        if (had_)
            setenv("PPD", old_.c_str(), 1);
        else
            unsetenv("PPD");
    }

private:
    bool had_ = false;
    std::string old_;
};

print_settings load(const char* ppd, const char* options)
{
    // PPD is set only while load_print_options runs, and the settings start zeroed so that
    // untouched fields read 0.
    PpdEnv env(ppd);
    print_settings s {};
    load_print_options(&s, options);
    return s;
}

bool all_zero(const print_settings& s)
{
    // Each field listed must be 0, which is the result when no option applies.
    return s.duplex == 0 && s.page_size == 0 && s.width == 0 && s.height == 0
        && s.bytes_per_line == 0 && s.media_type == 0 && s.collate == 0 && s.brightness == 0
        && s.contrast == 0 && s.x_resolution == 0 && s.y_resolution == 0 && s.copies == 0
        && s.toner_save == 0;
}

TEST(JobOptions, NothingGivenLeavesEveryFieldZero)
{
    // The cases are no PPD with empty or null text, a PPD path that does not exist, and a
    // directory given as the PPD.
    EXPECT_TRUE(all_zero(load(nullptr, "")));
    EXPECT_TRUE(all_zero(load(nullptr, nullptr)));
    EXPECT_TRUE(all_zero(load("/nonexistent/queue.ppd", "")));
    EXPECT_TRUE(all_zero(load(LUME_SOURCE_DIR "/tests/filter/data", "")));
}

TEST(JobOptions, PpdDefaults)
{
    print_settings s = load(test_ppd.c_str(), "");
    EXPECT_EQ(s.page_size, 1);    // Letter
    EXPECT_EQ(s.media_type, 3);   // Thick
    EXPECT_EQ(s.duplex, 2);       // DuplexTumble
    EXPECT_EQ(s.brightness, 30);  // Level7
    EXPECT_EQ(s.contrast, -45);   // Level2
    EXPECT_EQ(s.toner_save, 1);   // True
    EXPECT_EQ(s.collate, 1);      // true
    // DefaultResolution and the others are offered as options and ignored.
    EXPECT_EQ(s.x_resolution, 0);
    EXPECT_EQ(s.copies, 0);
}

TEST(JobOptions, JobOptionsOverridePpdDefaults)
{
    // Option text is separated by spaces, and the bare name noTonerSave sets toner saving to 0.
    print_settings s = load(test_ppd.c_str(),
                            "PageSize=A5 MediaType=Recycled Duplex=None KBrightness=Level0 "
                            "noTonerSave Collate=false");
    EXPECT_EQ(s.page_size, 3);
    EXPECT_EQ(s.media_type, 2);
    EXPECT_EQ(s.duplex, 0);
    EXPECT_EQ(s.brightness, -75);
    EXPECT_EQ(s.contrast, -45);  // not given: the PPD default stays
    EXPECT_EQ(s.toner_save, 0);
    EXPECT_EQ(s.collate, 0);
}

// Every option and every table row, each given as job option text.
TEST(JobOptions, OptionTable)
{
    // The enum indexes the got array built below, so both must list the fields in the same order.
    enum Field { PageSize, MediaType, Duplex, Brightness, Contrast, TonerSave, Collate };
    // From these rows: option names ignore case and media stands for PageSize; quotes around a
    // value are removed; Duplex and TonerSave values ignore case and Custom only as a prefix;
    // other values must match exactly, or an unknown one falls back to PageSize 2, MediaType 1 or
    // 0 for the rest; only true (any case) or the bare name turns TonerSave on, and only true/True
    // turns Collate on.
    struct Case {
        const char* text;
        Field field;
        int want;
    } cases[] = {
        {"PageSize=A4", PageSize, 2},
        {"PageSize=A5", PageSize, 3},
        {"PageSize=A6", PageSize, 4},
        {"PageSize=Letter", PageSize, 1},
        {"PageSize=16K", PageSize, 8},
        {"PageSize=A5L", PageSize, 10},
        {"PageSize=B5", PageSize, 5},
        {"PageSize=B6", PageSize, 6},
        {"PageSize='JIS B5'", PageSize, 5},
        {"PageSize=\"JIS B6\"", PageSize, 6},
        {"PageSize=B6L", PageSize, 11},
        {"PageSize=Executive", PageSize, 7},
        {"PageSize=letter", PageSize, 2},
        {"PageSize=Legal", PageSize, 2},
        {"PageSize=Custom.100x200mm", PageSize, 0},
        {"PageSize=custom.4x6in", PageSize, 0},
        {"PageSize=CUSTOM", PageSize, 0},
        {"PageSize=Custo", PageSize, 2},
        {"media='JIS B5'", PageSize, 5},
        {"media=A6", PageSize, 4},
        {"MEDIA=B5", PageSize, 5},
        {"pagesize=Executive", PageSize, 7},
        {"MediaType=Plain", MediaType, 1},
        {"MediaType=Thin", MediaType, 4},
        {"MediaType=Thick", MediaType, 3},
        {"MediaType=Recycled", MediaType, 2},
        {"MediaType=thick", MediaType, 1},
        {"MediaType=Glossy", MediaType, 1},
        {"Duplex=DuplexTumble", Duplex, 2},
        {"Duplex=duplextumble", Duplex, 2},
        {"Duplex=DuplexNoTumble", Duplex, 1},
        {"Duplex=DUPLEXNOTUMBLE", Duplex, 1},
        {"Duplex=None", Duplex, 0},
        {"KBrightness=Level0", Brightness, -75},
        {"KBrightness=Level1", Brightness, -60},
        {"KBrightness=Level2", Brightness, -45},
        {"KBrightness=Level3", Brightness, -30},
        {"KBrightness=Level4", Brightness, -15},
        {"KBrightness=Level5", Brightness, 0},
        {"KBrightness=Level6", Brightness, 15},
        {"KBrightness=Level7", Brightness, 30},
        {"KBrightness=Level8", Brightness, 45},
        {"KBrightness=Level9", Brightness, 60},
        {"KBrightness=Level10", Brightness, 75},
        {"KBrightness=Level11", Brightness, 0},
        {"KBrightness=level10", Brightness, 0},
        {"kbrightness=Level9", Brightness, 60},
        {"KContrast=Level0", Contrast, -75},
        {"KContrast=Level1", Contrast, -60},
        {"KContrast=Level2", Contrast, -45},
        {"KContrast=Level3", Contrast, -30},
        {"KContrast=Level4", Contrast, -15},
        {"KContrast=Level5", Contrast, 0},
        {"KContrast=Level6", Contrast, 15},
        {"KContrast=Level7", Contrast, 30},
        {"KContrast=Level8", Contrast, 45},
        {"KContrast=Level9", Contrast, 60},
        {"KContrast=Level10", Contrast, 75},
        {"KContrast=Level", Contrast, 0},
        {"TonerSave=true", TonerSave, 1},
        {"TonerSave=TRUE", TonerSave, 1},
        {"TonerSave", TonerSave, 1},
        {"TonerSave=yes", TonerSave, 0},
        {"noTonerSave", TonerSave, 0},
        {"Collate=True", Collate, 1},
        {"Collate=yes", Collate, 0},
        {"Collate=1", Collate, 0},
        {"noCollate", Collate, 0},
    };
    for (const Case& c : cases) {
        // With no PPD, only the option text counts.
        print_settings s = load(nullptr, c.text);
        const int got[] = {s.page_size, s.media_type, s.duplex, s.brightness,
                           s.contrast,  s.toner_save, s.collate};
        EXPECT_EQ(got[c.field], c.want) << c.text;
    }
}

// An option without a value takes its row's default.
TEST(JobOptions, AbsentValues)
{
    print_settings s {};
    // Nonzero starting values show that a missing value writes the default rather than leaving the
    // field alone; PageSize and MediaType start at 0 and become 2 and 1.
    s.duplex = s.brightness = s.contrast = s.toner_save = s.collate = 9;
    for (const char* name :
         {"PageSize", "MediaType", "Duplex", "KBrightness", "KContrast", "TonerSave", "Collate"})
        apply_print_option(&s, name, nullptr);
    EXPECT_EQ(s.page_size, 2);
    EXPECT_EQ(s.media_type, 1);
    EXPECT_EQ(s.duplex, 0);
    EXPECT_EQ(s.brightness, 0);
    EXPECT_EQ(s.contrast, 0);
    EXPECT_EQ(s.toner_save, 0);
    EXPECT_EQ(s.collate, 0);

    print_settings t {};
    // A null name, an option outside the table and null settings are all ignored: t stays zero,
    // and the null settings call must simply return.
    apply_print_option(&t, nullptr, "A4");
    apply_print_option(&t, "Resolution", "600dpi");
    apply_print_option(nullptr, "PageSize", "A4");
    EXPECT_TRUE(all_zero(t));
}

// The last of several options of one name wins; other options are left alone.
TEST(JobOptions, OptionTextEdgeCases)
{
    // The later of two identical options wins.
    print_settings s = load(nullptr, "KBrightness=Level1 KBrightness=Level9");
    EXPECT_EQ(s.brightness, 60);

    // Unknown options and extra spaces are skipped without touching other fields.
    s = load(nullptr, "  job-uuid=urn:uuid:1 number-up=2 PageSize=A6  Resolution=600dpi ");
    EXPECT_EQ(s.page_size, 4);
    EXPECT_EQ(s.media_type, 0);

    // A list of values gives 2, the same as A4 or any unknown name.
    s = load(nullptr, "PageSize=A4,Letter");
    EXPECT_EQ(s.page_size, 2);

    // media and PageSize set the same field, so the later one wins.
    s = load(nullptr, "media=Letter PageSize=A5");
    EXPECT_EQ(s.page_size, 3);

    // A second equals sign also gives 2, the same as A4 or the fallback.
    s = load(nullptr, "PageSize=A4=x");
    EXPECT_EQ(s.page_size, 2);
}

TEST(NamedValue, Lookup)
{
    // The fallback, -1 here, comes back for a partial or longer name, an empty or null name, a
    // null table or zero rows; only exact names match.
    EXPECT_EQ(lookup_named_value(page_size_table, 12, "Executive", -1), 7);
    EXPECT_EQ(lookup_named_value(page_size_table, 12, "A", -1), -1);
    EXPECT_EQ(lookup_named_value(page_size_table, 12, "A44", -1), -1);
    EXPECT_EQ(lookup_named_value(page_size_table, 12, "", -1), -1);
    EXPECT_EQ(lookup_named_value(page_size_table, 12, nullptr, -1), -1);
    EXPECT_EQ(lookup_named_value(nullptr, 12, "A4", -1), -1);
    EXPECT_EQ(lookup_named_value(page_size_table, 0, "A4", -1), -1);
    // Only the rows counted are searched; the first match wins.
    EXPECT_EQ(lookup_named_value(page_size_table, 3, "Letter", -1), -1);
    const named_value dup[] = {{"X", 1}, {"X", 2}};
    EXPECT_EQ(lookup_named_value(dup, 2, "X", 0), 1);
    // A name that fills all 16 bytes without a NUL is not read past its row.
    named_value full[2] = {};
    for (char& c : full[0].name)
        c = 'n';
    full[0].value = 5;
    // Sixteen n's with no NUL still match the full row, while seventeen do not, so the comparison
    // stops at the row's 16 bytes but still needs the name to end there.
    EXPECT_EQ(lookup_named_value(full, 1, std::string(16, 'n').c_str(), 0), 5);
    EXPECT_EQ(lookup_named_value(full, 1, std::string(17, 'n').c_str(), 0), 0);
}

}  // namespace
