// The package functions of flash.profiler.
package flash.profiler {

import __vindle__.stub_method;

public function showRedrawRegions(on:Boolean, color:uint = 16711680):void {
    stub_method("flash.profiler", "showRedrawRegions");
}

}
