// Job options from the PPD defaults and the option text.
#include "filter/print_options.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <cups/cups.h>
// CUPS still hands filters a PPD; its reader is marked deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

// Names match exactly and with case; "B5" and "JIS B5" share code 5.
const named_value page_size_table[12] = {
    {"A4", 2}, {"A5", 3}, {"A6", 4},     {"Letter", 1}, {"16K", 8},  {"A5L", 10},
    {"B5", 5}, {"B6", 6}, {"JIS B5", 5}, {"JIS B6", 6}, {"B6L", 11}, {"Executive", 7},
};

const named_value media_type_table[4] = {
    {"Plain", 1},
    {"Thin", 4},
    {"Thick", 3},
    {"Recycled", 2},
};

const named_value brightness_level_table[11] = {
    {"Level0", -75}, {"Level1", -60}, {"Level2", -45}, {"Level3", -30},
    {"Level4", -15}, {"Level5", 0},   {"Level6", 15},  {"Level7", 30},
    {"Level8", 45},  {"Level9", 60},  {"Level10", 75},
};

const named_value contrast_level_table[11] = {
    {"Level0", -75}, {"Level1", -60}, {"Level2", -45}, {"Level3", -30},
    {"Level4", -15}, {"Level5", 0},   {"Level6", 15},  {"Level7", 30},
    {"Level8", 45},  {"Level9", 60},  {"Level10", 75},
};

// Rows compare with case sensitivity, unlike option names, which apply_print_option compares
// without regard to case.
int lookup_named_value(const named_value* table, size_t count, const char* text, int fallback)
{
    if (!table || !text)
        return fallback;
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < count; ++i) {
        // A name that fills all 16 bytes without a NUL is compared over all 16.
        const named_value& row = table[i];
        // A row's name is NUL-terminated within its 16 bytes.
        if (strnlen(row.name, sizeof row.name) == len && std::memcmp(row.name, text, len) == 0)
            return row.value;
    }
    return fallback;
}

namespace {

// N comes from the array type, so the row count cannot differ from the table.
template <size_t N> int lookup(const named_value (&table)[N], const char* text, int fallback)
{
    return lookup_named_value(table, N, text, fallback);
}

bool is_true(const char* value)
{
    // Only "true" counts, in any case; "yes", "on" or "1" give false.
    return value && strcasecmp(value, "true") == 0;
}

}  // namespace

void apply_print_option(print_settings* s, const char* name, const char* value)
{
    if (!s || !name)
        return;
    // PageSize and media set the same field. Any value beginning "Custom" in any case gives 0, and
    // an unknown or absent name falls back to 2.
    if (strcasecmp(name, "PageSize") == 0 || strcasecmp(name, "media") == 0) {
        if (value && strncasecmp(value, "Custom", 6) == 0)
            s->page_size = 0;
        else
            s->page_size = lookup(page_size_table, value, 2);
    } else if (strcasecmp(name, "MediaType") == 0) {
        // An unknown media name gives 1.
        s->media_type = lookup(media_type_table, value, 1);
    } else if (strcasecmp(name, "Duplex") == 0) {
        // Any other value, including "None" or an absent one, means one-sided.
        if (value && strcasecmp(value, "DuplexTumble") == 0)
            s->duplex = 2;
        else if (value && strcasecmp(value, "DuplexNoTumble") == 0)
            s->duplex = 1;
        else
            s->duplex = 0;
    } else if (strcasecmp(name, "KBrightness") == 0) {
        // An unknown level gives 0, the same as Level5.
        s->brightness = lookup(brightness_level_table, value, 0);
    } else if (strcasecmp(name, "KContrast") == 0) {
        s->contrast = lookup(contrast_level_table, value, 0);
    } else if (strcasecmp(name, "TonerSave") == 0) {
        s->toner_save = is_true(value) ? 1 : 0;
    } else if (strcasecmp(name, "Collate") == 0) {
        s->collate = is_true(value) ? 1 : 0;
    }
}

void load_print_options(print_settings* s, const char* options)
{
    if (!s)
        return;
    // The PPD defaults are applied first and the job's options afterwards, so a job option
    // overrides the default of the same name.
    const char* ppd_path = std::getenv("PPD");
    if (ppd_path) {
        if (ppd_file_t* ppd = ppdOpenFile(ppd_path)) {
            for (int i = 0; i < ppd->num_attrs; ++i) {
                const ppd_attr_t* attr = ppd->attrs[i];
                // The seven-byte prefix is stripped, so "DefaultPageSize" reaches the handler as
                // "PageSize"; names it does not know are ignored.
                if (attr && std::strncmp(attr->name, "Default", 7) == 0)
                    apply_print_option(s, attr->name + 7, attr->value);
            }
            ppdClose(ppd);
        }
    }

    cups_option_t* parsed = nullptr;
    // parsed is freed with the same count that the parse returned.
    int count = cupsParseOptions(options, 0, &parsed);
    for (int i = 0; i < count; ++i)
        apply_print_option(s, parsed[i].name, parsed[i].value);
    cupsFreeOptions(count, parsed);
}

#pragma GCC diagnostic pop
