#pragma once

// Tells the windows that show the field names, their merge tags or the advanced settings of every
// new reading, through their own types: the composer's tag menus, the contact grid's column
// captions, the field page's names and default values, the search window's field lists and the
// advanced page's keywords.

namespace FieldNamesWiring {

void install();

}  // namespace FieldNamesWiring
