// An application domain: the definitions of the code loaded into it, chained
// to a parent domain, and the fast memory its code reads and writes.
package flash.system {

import flash.utils.ByteArray;

[Native(instance="application_domain_allocator")]
public final class ApplicationDomain {
    public function ApplicationDomain(parentDomain:ApplicationDomain = null) {
        super();
        this.init(parentDomain);
    }

    [Native]
    private native function init(parentDomain:ApplicationDomain):void;

    [Native]
    public static native function get currentDomain():ApplicationDomain;

    public static function get MIN_DOMAIN_MEMORY_LENGTH():uint {
        return 1024;
    }

    [Native]
    public native function get domainMemory():ByteArray;
    [Native]
    public native function set domainMemory(mem:ByteArray):void;

    [Native]
    public native function get parentDomain():ApplicationDomain;

    [Native]
    public native function getDefinition(name:String):Object;

    [Native]
    public native function hasDefinition(name:String):Boolean;

    [Native]
    public native function getQualifiedDefinitionNames():Vector.<String>;
}

}
