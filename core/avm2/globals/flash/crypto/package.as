// The package functions of flash.crypto.
package flash.crypto {

import flash.utils.ByteArray;

[Native]
public native function generateRandomBytes(numberRandomBytes:uint):ByteArray;

}
