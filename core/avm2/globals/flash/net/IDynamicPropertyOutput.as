// The output a dynamic property writer writes the properties of an object to.
package flash.net {

public interface IDynamicPropertyOutput {
    function writeDynamicProperty(name:String, value:*):void;
}

}
