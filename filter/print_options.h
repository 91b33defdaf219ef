// Job options: the PPD's default choices, then the job's own options, are
// applied through one handler to the job's print_settings.
#pragma once

#include <cstddef>

#include "filter/print_settings.h"

extern const named_value page_size_table[12];
extern const named_value media_type_table[4];
extern const named_value brightness_level_table[11];
extern const named_value contrast_level_table[11];

// The value of the first row whose name equals `text` byte for byte, or
// `fallback` when the table or the text is absent, or no row matches.
int lookup_named_value(const named_value* table, size_t count, const char* text, int fallback);

// Applies one option (name compared without regard to case); unknown names
// are ignored, an absent value takes the option's default.
void apply_print_option(print_settings* settings, const char* name, const char* value);

// PPD defaults (from the file named by $PPD, when readable), then `options`
// in the form of the filter's fifth argument.
void load_print_options(print_settings* settings, const char* options);
