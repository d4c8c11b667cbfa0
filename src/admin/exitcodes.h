#pragma once

// Exit status of userctrl-admin, as documented in its help and the README.
constexpr int kExitOk = 0;
// Refused: wrong password, unknown or existing name, deleting root, an empty
// or mismatched password.
constexpr int kExitRefused = 1;
// The command line is malformed.
constexpr int kExitUsage = 2;
// The database file is missing, cannot be opened or written, or its user
// table has another shape.
constexpr int kExitStore = 3;
