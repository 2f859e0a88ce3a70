/* The iconv interface of glib's win_iconv.c (built into libiconv.a from glib's source): the one
 * iconv of the static Windows libraries, used by poppler-cpp and by glib alike. */
#ifndef ORVANE_WINDOWS_DEPS_ICONV_H
#define ORVANE_WINDOWS_DEPS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);

#ifdef __cplusplus
}
#endif

#endif
