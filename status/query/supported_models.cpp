// The supported make-and-model names and the one supported-printer test
// that every printer enumeration applies.
#include "status/query/supported_models.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

const char supported_models[23][33] = {
    "Marlix LP2200",    "Marlix LP2200W",   "Marlix LP2206",   "Marlix LP2206W",  "Marlix LP2500",
    "Marlix LP2500DN",  "Marlix LP2600",    "Marlix LP2600DW", "Marlix LP3300DN", "Marlix LP3300DW",
    "Marlix LM6200",    "Marlix LM6200W",   "Marlix LM6500",   "Marlix LM6500NW", "Marlix LM6550",
    "Marlix LM6550NW",  "Marlix LM6600",    "Marlix LM6600NW", "Marlix LM7100DN", "Marlix LM7100DW",
    "Marlix LM7300FDN", "Marlix LM7300FDW", "Marlix LX8500DN",
};

namespace {
// A record field as text, never reading past the field.
std::string_view field_text(const char* field, size_t size)
{
    return std::string_view(field, strnlen(field, size));
}
}  // namespace

bool is_supported_printer(const Printer_struct* printer)
{
    if (!printer)
        return false;
    // A network printer known only by an IPv6 link-local address.
    std::string uri(field_text(printer->deviceUri, sizeof(printer->deviceUri)));
    for (char& c : uri)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (uri.find("://[fe80") != std::string::npos)
        return false;

    std::string_view model = field_text(printer->makeAndModel, sizeof(printer->makeAndModel));
    for (const auto& name : supported_models)
        if (model.find(name) != std::string_view::npos)
            return true;
    return false;
}

int supported_printer_cb(dest_cb_user_data* pair, Printer_struct* printer)
{
    if (!is_supported_printer(printer))
        return 1;
    if (!pair || !pair->fn)
        return 1;
    return pair->fn(pair->data, printer);
}
