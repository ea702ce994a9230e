// The class library's own helpers: stubs record the parts of an API that are
// not implemented yet (each logged once), `log_warn` logs a warning line and
// `isDependent` tells whether a string shares another string's buffer. Every
// definition carries the VM-internal version mark, so movies neither see nor
// call them.
package __vindle__ {

[API("VM_INTERNAL")] [Native("globals::vindle_internal::stub_method")]
public native function stub_method(className:String, method:String, specifics:String = null):void;
[API("VM_INTERNAL")] [Native("globals::vindle_internal::stub_getter")]
public native function stub_getter(className:String, property:String):void;
[API("VM_INTERNAL")] [Native("globals::vindle_internal::stub_setter")]
public native function stub_setter(className:String, property:String):void;
[API("VM_INTERNAL")] [Native("globals::vindle_internal::stub_constructor")]
public native function stub_constructor(className:String, specifics:String = null):void;
[API("VM_INTERNAL")] [Native("globals::vindle_internal::log_warn")]
public native function log_warn(...values):void;
[API("VM_INTERNAL")] [Native("globals::vindle_internal::is_dependent")]
public native function isDependent(s:String):Boolean;

}
