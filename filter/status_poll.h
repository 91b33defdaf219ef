// The printer's status code read over the CUPS side channel: the device id
// is asked of the back end, and byte 9 of the Base64 block after "STS:" is
// the code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t status_block_size = 112;
constexpr int status_threshold = 185;

// Decodes Base64 text, skipping characters outside the alphabet and "=".
// Returns the bytes stored, or -1 when the output would exceed `capacity`
// (the bytes of earlier groups stay stored) or the text is absent.
int base64_decode(const char* text, uint8_t* out, size_t capacity);

// Decodes the first "STS:" field of a device id into a 112-byte block.
// Returns 1 when the text is absent or empty or the block is absent, else 0
// (also when there is no "STS:").
int decode_status_field(const char* device_id, uint8_t* block);

// The status code from the printer's current device id; 0 when the back end
// does not answer within 1 second or the id carries no status.
int query_printer_status();

// True when the status code is above 185.
bool status_above_threshold();

// Thread body: tests status_above_threshold at once and then after every
// poll interval until it holds, then ends its thread with a null result.
void* wait_status_above_threshold_thread(void* unused = nullptr);

// Pause between two tests of the thread body; tests shorten it.
extern std::atomic<unsigned> status_poll_interval_ms;
