/* The one translation unit that compiles stb_vorbis (Debian's libstb-dev ships it as a
   header holding both the declarations and the implementation). */
#include <stb/stb_vorbis.h>
