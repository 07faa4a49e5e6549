#pragma once
// The version of the stored format of our database files, kept in the file header
// (PRAGMA user_version). The data layer upgrades an older file in place when it opens it and
// refuses a newer one; the build tool stamps the template databases with it.
//
//   0  dates as local wall-clock text 'YYYY-MM-DD HH:MM:SS' (the repeated autumn hour is ambiguous)
//   1  dates as whole seconds since 1970-01-01 00:00:00 UTC (one instant each)

inline constexpr int kStoredFormatVersion = 1;
