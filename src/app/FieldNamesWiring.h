#pragma once

// Tells the composer and the contacts page of every change of the field names, through their
// own types (the composer's tag menus, the contact grid's column captions).

namespace FieldNamesWiring {

void install();

}  // namespace FieldNamesWiring
