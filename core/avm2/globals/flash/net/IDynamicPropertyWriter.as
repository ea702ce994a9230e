// Chooses the dynamic properties of an object that AMF output writes.
package flash.net {

public interface IDynamicPropertyWriter {
    function writeDynamicProperties(obj:Object, output:IDynamicPropertyOutput):void;
}

}
