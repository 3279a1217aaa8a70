#pragma once

// The version resource of a program that is not Quarnelle: another version,
// another translation, and a copyright line too long for 256 bytes.
#define OTHER_VERSION_TEXT "2.5.3.7"
#define OTHER_COPYRIGHT                                                                            \
    "Copyright (C) 2026 Veldan. Clause 1 of a very long copyright line. Clause 2 of a very long "  \
    "copyright line. Clause 3 of a very long copyright line. Clause 4 of a very long copyright "   \
    "line. "                                                                                       \
    "Clause 5 of a very long copyright line. Clause 6 of a very long copyright line. Clause 7 of " \
    "a "                                                                                           \
    "very long copyright line. Clause 8 of a very long copyright line."
