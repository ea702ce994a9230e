// A class that writes and reads its own AMF3 form.
package flash.utils {

public interface IExternalizable {
    function readExternal(input:IDataInput):void;
    function writeExternal(output:IDataOutput):void;
}

}
