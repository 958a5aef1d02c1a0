#pragma once

// State of the contact import shared with the import page.

// True from the moment an import wizard (file or address book) loads until it unloads.
extern bool ImportWizardOpen;
