// The avmplus package: the class-name functions, the same natives as
// flash.utils's.
package avmplus {

[Native]
public native function getQualifiedClassName(value:*):String;
[Native]
public native function getQualifiedSuperclassName(value:*):String;

}
