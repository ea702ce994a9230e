// The avmplus package: the class-name functions, shared with flash.utils.
package avmplus {

[Native("globals::flash::utils::get_qualified_class_name")]
public native function getQualifiedClassName(value:*):String;
public native function getQualifiedSuperclassName(value:*):String;

}
