/*
 * Asks the page whether its notice changed and only then copies the text across.
 */
#include "platform/web/page_notice.h"

#include <emscripten.h>

EM_JS(int, page_notice_changed, (), { return Module.tilepadPage.noticeChanged() ? 1 : 0; });
EM_JS(int, page_notice, (char* out, int size), {
  const text = Module.tilepadPage.notice();
  if (lengthBytesUTF8(text) >= size) return 0;
  stringToUTF8(text, out, size);
  return 1;
});

namespace tilepad {

// See docs/deliberate.md, W15.
bool TakePageNotice(std::string& notice) {
    if (page_notice_changed() != 1) return false;
    char text[512];
    // With 512 or more UTF-8 bytes, text stays uninitialised and must not be read; 511 fit beside
    // the terminating zero.
    notice = page_notice(text, sizeof text) == 1 ? text : "no copy of unsaved work can be kept";
    return true;
}

}  // namespace tilepad
