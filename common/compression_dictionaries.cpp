/*
 * Builds the preset dictionary texts at compile time and publishes them in one table that ends
 * with a null entry. Each macro is a run of adjacent string literals which the compiler joins into
 * one constant, so nothing is assembled at run time. The second text is the word lists followed by
 * the whole first text, so an edit to the sample requests changes both dictionaries and both end
 * in the same bytes. A preset dictionary works only when compressor and decompressor hold
 * identical bytes, so case, spacing, header order and line ends all count as data here.
 */
#include "common/compression_dictionaries.h"

// Three requests for the root of one site: a browser of the MSIE family, one of the Gecko family
// and Opera, each with its own header order. The last request has no closing empty line.
#define QV_PRESET_DICTIONARY_0                                                                          \
  "GET / HTTP/1.1\r\n"                                                                                  \
  "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "       \
  "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"                \
  "Accept-Language: ru\r\n"                                                                             \
  "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 1.1.4322; "                  \
  ".NET CLR 2.0.50727)\r\n"                                                                             \
  "Accept-Encoding: gzip, deflate\r\n"                                                                  \
  "Host: www.yandex.ru\r\n"                                                                             \
  "Connection: Keep-Alive\r\n"                                                                          \
  "\r\n"                                                                                                \
  "GET / HTTP/1.1\r\n"                                                                                  \
  "Host: www.yandex.ru\r\n"                                                                             \
  "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.14) Gecko/20080404 "               \
  "Firefox/2.0.0.14\r\n"                                                                                \
  "Accept: text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,"            \
  "image/png,*/*;q=0.5\r\n"                                                                             \
  "Accept-Language: ru-ru,ru;q=0.8,en-us;q=0.5,en;q=0.3\r\n"                                            \
  "Accept-Encoding: gzip,deflate\r\n"                                                                   \
  "Accept-Charset: windows-1251,utf-8;q=0.7,*;q=0.7\r\n"                                                \
  "Keep-Alive: 300\r\n"                                                                                 \
  "Connection: keep-alive\r\n"                                                                          \
  "\r\n"                                                                                                \
  "GET / HTTP/1.1\r\n"                                                                                  \
  "User-Agent: Opera/9.27 (Windows NT 5.1; U; ru)\r\n"                                                  \
  "Host: www.yandex.ru\r\n"                                                                             \
  "Accept: text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/jpeg, "            \
  "image/gif, image/x-xbitmap, */*;q=0.1\r\n"                                                           \
  "Accept-Language: ru-RU,ru;q=0.9,en;q=0.8\r\n"                                                        \
  "Accept-Charset: iso-8859-1, utf-8, utf-16, *;q=0.1\r\n"                                              \
  "Accept-Encoding: deflate, gzip, x-gzip, identity, *;q=0\r\n"                                         \
  "Connection: Keep-Alive\r\n"

// Word lists, one item per line, each list closed by an empty line; then all of dictionary 0.
#define QV_PRESET_DICTIONARY_1_WORDS                                                                    \
  /* request methods */                                                                                 \
  "OPTIONS\r\nGET\r\nHEAD\r\nPOST\r\nPUT\r\nDELETE\r\nTRACE\r\nCONNECT\r\n\r\n"                          \
  /* URL schemes */                                                                                     \
  "http://\r\nhttps://\r\n\r\n"                                                                         \
  /* host names and top-level domains */                                                                \
  "www.yandex.ru\r\nwww.google.com\r\n.ru\r\n.com\r\n\r\n"                                              \
  /* page file names */                                                                                 \
  "index.html\r\nindex.htm\r\nindex.php\r\n\r\n"                                                        \
  /* protocol versions */                                                                               \
  "HTTP/1.0\r\nHTTP/1.1\r\n\r\n"                                                                        \
  /* general headers */                                                                                 \
  "Cache-Control:\r\nConnection:\r\nDate:\r\nPragma:\r\nTrailer:\r\nTransfer-Encoding:\r\nUpgrade:\r\n"  \
  "Via:\r\nWarning:\r\n\r\n"                                                                            \
  /* request headers */                                                                                 \
  "Accept:\r\nAccept-Charset:\r\nAccept-Encoding:\r\nAccept-Language:\r\nAuthorization:\r\nExpect:\r\n" \
  "From:\r\nHost:\r\nIf-Match:\r\nIf-Modified-Since:\r\nIf-None-Match:\r\nIf-Range:\r\n"                \
  "If-Unmodified-Since:\r\nMax-Forwards:\r\nProxy-Authorization:\r\nRange:\r\nReferer:\r\nTE:\r\n"      \
  "User-Agent:\r\n\r\n"                                                                                 \
  /* response headers */                                                                                \
  "Accept-Ranges:\r\nAge:\r\nETag:\r\nLocation:\r\nProxy-Authenticate:\r\nRetry-After:\r\nServer:\r\n"  \
  "Vary:\r\nWWW-Authenticate:\r\n\r\n"                                                                  \
  /* entity headers */                                                                                  \
  "Allow:\r\nContent-Encoding:\r\nContent-Language:\r\nContent-Length:\r\nContent-Location:\r\n"        \
  "Content-MD5:\r\nContent-Range:\r\nContent-Type:\r\nExpires:\r\nLast-Modified:\r\n\r\n"               \
  /* dates */                                                                                           \
  "Mon\r\nTue\r\nWed\r\nThu\r\nFri\r\nSat\r\nSun\r\n\r\n"                                               \
  "Monday\r\nTuesday\r\nWednesday\r\nThursday\r\nFriday\r\nSaturday\r\nSunday\r\n\r\n"                  \
  "Jan\r\nFeb\r\nMar\r\nApr\r\nMay\r\nJun\r\nJul\r\nAug\r\nSep\r\nOct\r\nNov\r\nDec\r\n\r\n"            \
  "GMT\r\n\r\n"                                                                                         \
  /* codings and range units */                                                                         \
  "chunked\r\nidentity\r\ngzip\r\nx-gzip\r\ncompress\r\nx-compress\r\ndeflate\r\nbytes\r\n\r\n"         \
  /* cache directives */                                                                                \
  "no-cache\r\nno-store\r\nmax-age\r\nmax-stale\r\nmin-fresh\r\nno-transform\r\nonly-if-cached\r\n"     \
  "public\r\nprivate\r\nmust-revalidate\r\nproxy-revalidate\r\ns-maxage\r\npost-check\r\npre-check\r\n" \
  "max-age=0\r\nno-cache, no-store\r\ncache-extension\r\n\r\n"                                          \
  /* application, audio and image types with their extensions */                                       \
  "application/octet-stream bin exe\r\napplication/pdf pdf\r\napplication/postscript ps eps\r\n"        \
  "application/msword doc\r\napplication/vnd.ms-excel xls\r\napplication/vnd.ms-powerpoint ppt\r\n"    \
  "application/rtf rtf\r\napplication/zip zip\r\napplication/x-gzip gz tgz\r\n"                         \
  "application/x-tar tar\r\napplication/x-javascript js\r\napplication/x-shockwave-flash swf\r\n"       \
  "application/xhtml+xml xhtml xht\r\napplication/xml xml xsl\r\n"                                      \
  "application/x-www-form-urlencoded\r\napplication/x-rar-compressed rar\r\n"                           \
  "application/java-archive jar\r\naudio/mpeg mp3 mpga\r\naudio/x-wav wav\r\naudio/x-ms-wma wma\r\n"    \
  "audio/midi mid midi\r\nimage/gif gif\r\nimage/jpeg jpeg jpg jpe\r\nimage/png png\r\n"                \
  "image/bmp bmp\r\nimage/x-icon ico\r\n\r\n"                                                           \
  /* multipart subtypes */                                                                              \
  "multipart/mixed\r\nmultipart/alternative\r\nmultipart/digest\r\nmultipart/parallel\r\n"              \
  "multipart/related\r\nmultipart/form-data\r\nmultipart/byteranges\r\nmultipart/signed\r\n"            \
  "multipart/encrypted\r\nmultipart/report\r\nmultipart/x-mixed-replace\r\nmultipart/header-set\r\n"    \
  "multipart/voice-message\r\n\r\n"                                                                     \
  /* text and video types */                                                                            \
  "text/html html htm\r\ntext/plain txt\r\ntext/css css\r\ntext/xml xml\r\ntext/javascript\r\n"         \
  "text/rtf\r\nvideo/mpeg mpeg mpg\r\nvideo/quicktime mov qt\r\nvideo/x-msvideo avi\r\n"                \
  "video/x-ms-wmv wmv\r\n\r\n"                                                                          \
  /* browser and platform tokens */                                                                     \
  "Mozilla\r\ncompatible\r\nMSIE\r\nWindows NT\r\nGecko\r\nFirefox\r\nOpera\r\nLinux\r\n\r\n"

// The position in the table is the dictionary's number: 0 holds the sample requests, 1 the word
// lists plus those requests, so reordering entries renumbers them. The extra element holds the
// null text that ends the table, letting a loop stop without the count. With a count of 2 the
// three initialisers fill the array exactly; a larger count would leave further null entries at
// the end, and a smaller one would not compile. A new dictionary therefore goes before the null
// entry, together with a raised count. Neither text contains a zero byte, so its length can be
// found by scanning to the terminator.
PresetDictionary g_presetDictionaries[kPresetDictionaryCount + 1] = {
    {QV_PRESET_DICTIONARY_0, 0, 0},
    {QV_PRESET_DICTIONARY_1_WORDS QV_PRESET_DICTIONARY_0, 0, 0},
    {nullptr, 0, 0},
};
