/* The LZMA SDK's encoder (Debian's lzma-dev sources), single-threaded, for test fixtures. */
#include <lzma/LzFind.c>
#include <lzma/LzmaEnc.c>
