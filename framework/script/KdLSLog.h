// The script machine's one line of diagnostics. Every refusal of the script
// library goes through here so that the whole library changes its log target
// in one place.
#pragma once

// Writes one line; the text starts with "Class::Method: " by convention.
void KdLSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
