// The style sheet of the public pages, served as /site.css.
#pragma once

namespace twang::web::pages {

extern const char* const kSiteCss;

}  // namespace twang::web::pages
