#pragma once

// Whether the database engine the program is linked with is present and usable: an SQLite of at
// least the dialect the program writes (3.15) with the encryption codec that database passwords
// need. The start-up runs it once, before the list database is opened.

#include <QString>

class EngineCheck
{
public:
    struct Result
    {
        bool usable = false;
        QString version;      // the engine's version, "" when it could not be asked
        QString description;  // why it is not usable; "" when it is
    };

    // Asks the engine for its version and codec and keys, writes and reads back a private
    // scratch database. Never throws.
    static Result probe();

    // Runs the probe and sets DaoMissing (and leaves UseMsAccessConnect off: our engine has no
    // connect types). When the engine is missing, tells the user why; the caller then ends.
    static bool run();
};
