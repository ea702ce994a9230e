import flash.utils.ByteArray;
import flash.utils.Endian;

// AGAL byte code written token by token: an opcode, a destination and two
// sources (or a sampler), each as the little-endian words of the format.
class Agal {
    public static inline var ATTRIBUTE = 0;
    public static inline var CONSTANT = 1;
    public static inline var TEMPORARY = 2;
    public static inline var OUTPUT = 3;
    public static inline var VARYING = 4;
    public static inline var SAMPLER = 5;

    public var bytes(default, null):ByteArray;

    public function new(fragment:Bool) {
        bytes = new ByteArray();
        bytes.endian = Endian.LITTLE_ENDIAN;
        bytes.writeByte(0xA0);
        bytes.writeUnsignedInt(1);
        bytes.writeByte(0xA1);
        bytes.writeByte(fragment ? 1 : 0);
    }

    public static function dest(type:Int, reg:Int, mask:Int = 0xF):Int {
        return reg | (mask << 16) | (type << 24);
    }

    // A direct source with the identity swizzle, as two words.
    public static function src(type:Int, reg:Int, swizzle:Int = 0xE4):Array<Int> {
        return [reg | (swizzle << 24), type];
    }

    // A 2D sampler: filter 0 nearest / 1 linear, wrapping 0 clamp / 1 repeat, no mips.
    public static function sampler(reg:Int, filter:Int = 0, wrap:Int = 0):Array<Int> {
        return [reg, SAMPLER | (wrap << 20) | (filter << 28)];
    }

    public function op(opcode:Int, d:Int, a:Array<Int>, b:Array<Int>):Agal {
        bytes.writeUnsignedInt(opcode);
        bytes.writeUnsignedInt(d);
        for (w in a) bytes.writeUnsignedInt(w);
        for (w in b) bytes.writeUnsignedInt(w);
        return this;
    }

    public static function none():Array<Int> {
        return [0, 0];
    }

    public static inline var MOV = 0x00;
    public static inline var MUL = 0x03;
    public static inline var M44 = 0x18;
    public static inline var TEX = 0x28;
}
