/* The LZMA SDK's decoder, compiled into this library from Debian's lzma-dev sources. */
#include <lzma/LzmaDec.c>
