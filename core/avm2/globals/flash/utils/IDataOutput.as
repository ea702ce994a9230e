package flash.utils {

public interface IDataOutput {
}

}
