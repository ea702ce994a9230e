/*
 * Turns a byte-array failure code into a script error built on the given activation; a code
 * outside the two cases is fatal.
 */
#include "core/avm2/byte_array_error.hpp"

namespace vindle::avm2 {

Error to_avm(Activation& activation, common::ByteArrayError error) {
    switch (error) {
        case common::ByteArrayError::EndOfFile:
            return make_error_no_args_runtime(activation, 2030, eof_error);
        case common::ByteArrayError::IndexOutOfBounds: return make_error_2006(activation, true);
    }
    fatal("Unknown byte array error");
}

}  // namespace vindle::avm2
