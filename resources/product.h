#pragma once

// Who makes the program and what it is called, for the version resource and
// for the build that has no resources. Plain macros, because the resource
// compiler reads this file too.
#define QUARNELLE_COMPANY_NAME "Veldan"
#define QUARNELLE_PRODUCT_NAME "Quarnelle"
#define QUARNELLE_INTERNAL_NAME "Quarnelle"
#define QUARNELLE_ORIGINAL_FILENAME "Quarnelle.exe"
#define QUARNELLE_COPYRIGHT "Copyright (C) 2026 Veldan"
