// Fuzz target: arbitrary bytes as the shared status file, which any local
// user may write, read back through every reader: the printer list, each
// listed printer's info and raw status, and the parsed status.
#include "status/lumetray/lumetray.h"
#include "status/store/statusmanager.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
std::string folder;
unsigned long counter = 0;
std::string lock_path;

int read_back(void*, Printer_struct* printer)
{
    // Every record handed out is terminated within its fields.
    if (strnlen(printer->name, sizeof(printer->name)) == sizeof(printer->name)
        || strnlen(printer->deviceUri, sizeof(printer->deviceUri)) == sizeof(printer->deviceUri))
        std::abort();
    StatusManager manager;
    PRINTER_STATUS raw;
    manager.getStatusFromFile(printer->name, &raw);
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    manager.getPrinterInfoFromFile(printer->name, &info);
    if (strnlen(info.printer.name, sizeof(info.printer.name)) == sizeof(info.printer.name))
        std::abort();
    PrinterStatus_struct parsed;
    Lumetray::getStatusFromFile(printer->name, &parsed);
    return 1;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lume_fuzz_status_XXXXXX";
    if (!mkdtemp(&pattern[0]))
        std::abort();
    folder = pattern;
    lock_path = folder + "/.lockstatus";
    status_lock_file = lock_path.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A new name per input: the settings class keeps parsed files by name
    // and by size and time, which a run of inputs would otherwise share.
    static std::string path;
    path = folder + "/status" + std::to_string(counter++ % 64);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    fwrite(data, 1, size, f);
    fclose(f);
    status_file = path.c_str();

    StatusManager manager;
    manager.getPrintersFromFile(read_back, nullptr);
    PRINTER_STATUS raw;
    manager.getStatusFromFile("", &raw);
    Lumetray::getPrintersFromFile(read_back, nullptr);
    unlink(path.c_str());
    return 0;
}
