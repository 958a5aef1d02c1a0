#pragma once

// Text rewrites applied to the HTML that the browser serialises before the editor hands it out.
// Pure functions: they look at their argument only and keep no state.

#include <QString>

namespace HtmlCleanups {

// Inside tags that carry an href or src attribute, "&amp;" becomes "&" again: the browser escapes
// ampersands in attribute values, and mail readers then see the entity in query strings.
QString CorrectHrefBug(const QString& sTesto);

// Inside tags, "file:///path" becomes the local path "/path" between quotes, with its UTF-8
// percent escapes decoded, so a message refers to its local pictures by file name. The address of
// a url() in a style attribute becomes the path in the same way, keeping its own quoting (bare,
// quoted, or between the "&quot;" the browser writes there). Text between tags, style blocks
// included, is left alone.
QString CorrectFileBug(const QString& Text);

// Removes plain <TBODY>/</TBODY> tags (with the line end after them) that the browser adds to
// every table; leaves them all when any table body has attributes or a table has a head or foot.
QString CorrectTBODY(const QString& Text);

// Removes the upper-case <HTML> tag, and then </HTML>, that the serialiser wraps around a page.
QString StripHTMLTag(const QString& sTesto);

// The four rewrites above, in that order, as the editor applies them to what the browser
// serialises: the same text as calling them one after the other, with one pass over the tags of
// the document deciding whether the two that look for a tag name have anything to do.
QString CleanSerialisation(const QString& text);

}  // namespace HtmlCleanups
