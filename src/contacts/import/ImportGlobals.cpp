/*
 * Defines the import's shared flag, which starts out false.
 */
#include "ImportGlobals.h"

bool ImportWizardOpen = false;
