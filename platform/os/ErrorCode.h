// Error codes of the OS layer. Callers were written against the Windows
// error numbers (the save manager picks its question by them), so failures
// of the C library are reported as those numbers.
#pragma once

#include <cstdint>

namespace qorv::os {

namespace error {
constexpr uint32_t Success = 0;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t GeneralFailure = 31;
constexpr uint32_t FileExists = 80;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t DiskFull = 112;
constexpr uint32_t InsufficientBuffer = 122;
constexpr uint32_t FolderNotEmpty = 145;
constexpr uint32_t PathTooLong = 206;
constexpr uint32_t MediaChanged = 1110;
constexpr uint32_t NoMediaInDrive = 1112;
constexpr uint32_t DeviceNotConnected = 1167;
constexpr uint32_t NoSuchUser = 1317;
constexpr uint32_t FileCorrupt = 1392;
constexpr uint32_t DeviceRemoved = 1617;
} // namespace error

// Maps a C library errno value to its error code; 0 gives Success and
// anything without a closer match gives GeneralFailure.
uint32_t errorCodeFromErrno(int errnoValue);

// The error code of the calling thread's last failed C library call.
uint32_t lastErrorCode();

} // namespace qorv::os
