// The package functions of flash.sampler: there is no sampler, so each
// records a stub and answers a fixed value.
package flash.sampler {

import __vindle__.stub_method;

public function clearSamples():void {
    stub_method("flash.sampler", "clearSamples");
}

public function pauseSampling():void {
    stub_method("flash.sampler", "pauseSampling");
}

public function sampleInternalAllocs(b:Boolean):void {
    stub_method("flash.sampler", "sampleInternalAllocs");
}

public function setSamplerCallback(f:Function):void {
    stub_method("flash.sampler", "setSamplerCallback");
}

public function startSampling():void {
    stub_method("flash.sampler", "startSampling");
}

public function stopSampling():void {
    stub_method("flash.sampler", "stopSampling");
}

public function getGetterInvocationCount(obj:Object, qname:QName):Number {
    stub_method("flash.sampler", "getGetterInvocationCount");
    return -1;
}

public function getInvocationCount(obj:Object, qname:QName):Number {
    stub_method("flash.sampler", "getInvocationCount");
    return -1;
}

public function getSetterInvocationCount(obj:Object, qname:QName):Number {
    stub_method("flash.sampler", "getSetterInvocationCount");
    return -1;
}

public function getSampleCount():Number {
    stub_method("flash.sampler", "getSampleCount");
    return 0;
}

public function getSize(o:*):Number {
    stub_method("flash.sampler", "getSize");
    return 0;
}

public function getSamples():Object {
    stub_method("flash.sampler", "getSamples");
    return {};
}

public function getLexicalScopes(obj:Function):Array {
    stub_method("flash.sampler", "getLexicalScopes");
    return null;
}

public function getMasterString(str:String):String {
    stub_method("flash.sampler", "getMasterString");
    return null;
}

public function getMemberNames(o:Object, instanceNames:Boolean = false):Object {
    stub_method("flash.sampler", "getMemberNames");
    return null;
}

public function getSavedThis(obj:Function):* {
    stub_method("flash.sampler", "getSavedThis");
    return undefined;
}

public function isGetterSetter(obj:Object, qname:QName):Boolean {
    stub_method("flash.sampler", "isGetterSetter");
    return false;
}

}
