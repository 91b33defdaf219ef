// The supported make-and-model names and the supported-printer test that
// every printer enumeration applies.
#pragma once

#include "status/records/records.h"

// 23 make-and-model names, each NUL-terminated in a 33-byte entry.
extern const char supported_models[23][33];

// False for a link-local IPv6 device URI; else true when a table name
// occurs in the make-and-model text.
bool is_supported_printer(const Printer_struct* printer);

// Enumeration callback: 1 for an unsupported printer or a pair without a
// function, else what the pair's function returns.
int supported_printer_cb(dest_cb_user_data* pair, Printer_struct* printer);
