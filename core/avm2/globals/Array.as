// Arrays: dense or sparse element storage with dynamic properties.
package {

[Native(instance="array_allocator", call="construct_call_handler")]
public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;
    public static const length:int = 1;

    public function Array(...args) {}
}

}
